// The open test and close shared by the handle-based transports.
#pragma once

#include <windows.h>

namespace posio {

// Neither 0 nor INVALID_HANDLE_VALUE.
bool handle_is_open(HANDLE h);

// Closes an open handle and marks it INVALID_HANDLE_VALUE.
void close_handle(HANDLE* h);

// Opens a parallel port by its bare name for exclusive read and write,
// blocking unless overlapped: the connect probe only opens it, the device
// transfers overlapped so that it can bound every transfer.
HANDLE open_parallel(const wchar_t* name, bool overlapped = false);

// Opens an existing USB device path shared and overlapped, as the connect
// probe and the device both do; never creates anything. A name that is not
// a device path gives INVALID_HANDLE_VALUE.
HANDLE open_usb_path(const wchar_t* path);

}  // namespace posio
