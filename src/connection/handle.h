// The open test and close shared by the handle-based transports.
#pragma once

#include <windows.h>

namespace posio {

// Neither 0 nor INVALID_HANDLE_VALUE.
bool handle_is_open(HANDLE h);

// Closes an open handle and marks it INVALID_HANDLE_VALUE.
void close_handle(HANDLE* h);

// Opens a parallel port by its bare name for exclusive, blocking read and
// write; the connect probe and the device open it the same way.
HANDLE open_parallel(const wchar_t* name);

}  // namespace posio
