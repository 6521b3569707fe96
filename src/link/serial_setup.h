// Serial-port steps shared by the serial connect calls and the serial device.
#pragma once

#include <windows.h>

namespace posio {

// Opens "\\.\<name>" for exclusive overlapped read and write.
// INVALID_HANDLE_VALUE on failure.
HANDLE open_serial(const wchar_t* name);

// 4096-byte queues, ReadIntervalTimeout 50 ms with every other time-out 0,
// event mask EV_RXCHAR | EV_ERR. Failures here are not fatal: the port
// still works with its previous values.
void prepare_serial(HANDLE port);

// The serial defaults: 8N1, binary, DTR enabled, RTS disabled, no flow
// control, XonLim 2048, XoffLim 512, DC1/DC3, at baudRate.
void default_dcb(DCB* dcb, DWORD baudRate);

}  // namespace posio
