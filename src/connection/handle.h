// The open test and close shared by the handle-based transports.
#pragma once

#include <windows.h>

namespace posio {

// Neither 0 nor INVALID_HANDLE_VALUE.
bool handle_is_open(HANDLE h);

// Closes an open handle and marks it INVALID_HANDLE_VALUE.
void close_handle(HANDLE* h);

}  // namespace posio
