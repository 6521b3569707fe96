// Windows glue shared by the discovery functions.
#pragma once

#include <windows.h>

#include <cstddef>

#include "discovery/host_list.h"

namespace posio {

// name in code page 936 through the 260-byte conversion buffer; false
// (out = "") when its converted form and terminator would not fit there.
// Measured first, because wchar2cp936 itself checks no size.
bool to_cp936(const wchar_t* name, char (&out)[kConvertedNameBytes]);

// Converts name and adds it to list; false once the list is full.
bool add_host_name(HostList& list, const wchar_t* name);

}  // namespace posio
