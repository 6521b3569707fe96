// How a parallel port is opened, by the connect probe and the device alike.
#pragma once

#include <windows.h>

namespace posio {

// Opens a parallel port by its bare name for exclusive read and write,
// blocking unless overlapped: the connect probe only opens it, the device
// transfers overlapped so that it can bound every transfer.
HANDLE open_parallel(const wchar_t* name, bool overlapped = false);

}  // namespace posio
