// How a USB device path is opened, by the connect probe and the device alike.
#pragma once

#include <windows.h>

namespace posio {

// Opens an existing USB device path shared and overlapped, as the connect
// probe and the device both do; never creates anything. A name that is not
// a device path gives INVALID_HANDLE_VALUE.
HANDLE open_usb_path(const wchar_t* path);

// The most of a write that goes to the device at once.
constexpr unsigned int kUsbChunkBytes = 0x200000;  // 2 MiB

}  // namespace posio
