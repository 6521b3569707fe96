// How a parallel port is opened, by the connect probe and the device alike.
#pragma once

#include <windows.h>

namespace posio {

// Opens a parallel port by its bare name for exclusive read and write,
// blocking unless overlapped: the connect probe only opens it, the device
// transfers overlapped so that it can bound every transfer.
HANDLE open_parallel(const wchar_t* name, bool overlapped = false);

// The most of a write that goes to the port at once: small enough that a
// slow printer (about 100 bytes a second) still takes a piece in within the
// limit, so that only one that stops reaches it.
constexpr DWORD kLptPieceBytes = 512;

}  // namespace posio
