#include "link/serial_setup.h"

#include "link/port_name.h"

#include <cstring>
#include <cwchar>

namespace posio {

HANDLE open_serial(const wchar_t* name) {
    wchar_t path[40];
    device_namespace_path(name, path, sizeof path / sizeof path[0]);
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}

void prepare_serial(HANDLE port) {
    SetupComm(port, 4096, 4096);
    // Every field is set, so the port's own values are not read first:
    // that read cost each send a device round trip and changed nothing.
    COMMTIMEOUTS t;
    std::memset(&t, 0, sizeof t);
    t.ReadIntervalTimeout = 50;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(port, &t);
    SetCommMask(port, EV_RXCHAR | EV_ERR);
}

void default_dcb(DCB* dcb, DWORD baudRate) {
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof(DCB);
    dcb->BaudRate = baudRate;
    dcb->fBinary = 1;
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fRtsControl = RTS_CONTROL_DISABLE;
    dcb->XonLim = 2048;
    dcb->XoffLim = 512;
    dcb->ByteSize = 8;
    dcb->Parity = NOPARITY;
    dcb->StopBits = ONESTOPBIT;
    dcb->XonChar = 0x11;
    dcb->XoffChar = 0x13;
}

}  // namespace posio
