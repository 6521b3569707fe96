// The connect calls: each probes its port once, closes it, and records the
// connection only when the probe succeeded.
#include <winsock2.h>
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "connection/handle.h"
#include "connection/lpt_device.h"
#include "connection/state.h"
#include "link/port_name.h"
#include "link/serial_setup.h"
#include "link/tcp_link.h"
#include "util/system_dll.h"
#include "util/last_error.h"

namespace {

// The reachability probe of a network connect.
constexpr unsigned long kProbeMs = 1000;

void widen_port_name(const char* name, wchar_t (&buf)[posio::kPortNameChars]) {
    posio::widen(name, buf, posio::kPortNameChars);
    posio::strip_trailing_colon(buf);
}

// Clears the recorded connection before a probe, so that no transfer uses
// it while it is being replaced.
void clear_connection() {
    posio::StateLock lock;
    posio::clear_state(&g_configState);
}

void record_connection(unsigned int kind, const wchar_t* name, void* setting) {
    posio::StateLock lock;
    posio::record_state(&g_configState, kind, name, setting);
}

// The serial defaults with the settings a ComParam asks for.
void fill_dcb(DCB* dcb, const ComParam& param) {
    posio::default_dcb(dcb, param.baudRate);
    dcb->ByteSize = static_cast<BYTE>(param.byteSize & 0xFF);
    dcb->Parity = static_cast<BYTE>(param.parity & 0xFF);
    dcb->StopBits = static_cast<BYTE>(param.stopBits & 0xFF);
    switch (param.flowControl) {
    case FLOW_HARDWARE:
        dcb->fOutxCtsFlow = 1;
        dcb->fDtrControl = DTR_CONTROL_ENABLE;
        break;
    case FLOW_XONXOFF:
        dcb->fOutxCtsFlow = 0;
        dcb->fDtrControl = DTR_CONTROL_DISABLE;
        dcb->fOutX = 1;
        dcb->fInX = 1;
        break;
    default:  // FLOW_NONE and anything unknown
        dcb->fOutxCtsFlow = 0;
        dcb->fDtrControl = DTR_CONTROL_DISABLE;
        break;
    }
}

// Starts a serial connect: clears the state and the serial settings.
void clear_serial() {
    posio::StateLock lock;
    posio::clear_state(&g_configState);
    std::memset(&g_comDcb, 0, sizeof g_comDcb);
}

// Ends a serial connect: the settings are kept (also when the port
// refused them) and the connection recorded when the probe succeeded.
int record_serial(const DCB& dcb, bool applied, const wchar_t* name) {
    posio::StateLock lock;
    g_comDcb = dcb;
    if (!applied) return RC_COM_SETTING;
    posio::record_state(&g_configState, PORT_COM, name, &g_comDcb);
    return RC_OK;
}

// The opening of both serial connects: the connect's turn, the state and
// the settings cleared, the port opened once; probe(port, name) does the
// rest of the call, closing the port.
template <typename Probe>
int connect_serial(const char* portName, Probe probe) {
    wchar_t name[posio::kPortNameChars];
    widen_port_name(portName, name);
    posio::ConnectLock turn;
    clear_serial();

    const HANDLE port = posio::open_serial(name);
    if (port == INVALID_HANDLE_VALUE)
        return posio::fail_named(RC_COM_OPEN, "CreateFileW on \\\\.\\", name, GetLastError());
    return probe(port, name);
}

// Runs one transfer on a device made from a copy of the recorded
// connection, so that a connect on another thread cannot change it
// under the transfer.
template <typename Transfer>
int with_device(Transfer transfer) {
    posio::ConnectionCopy copy;
    posio::copy_connection(&copy);
    Device* device = DeviceFactory::create(&copy.state);
    if (!device) return posio::fail(RC_NO_DEVICE, "no connection is recorded");
    const int rc = transfer(device);
    DeviceFactory::destory(device);
    return rc;
}

}  // namespace

POSIO_FN(int) VARO_ComConnect(const char* portName, unsigned int baudRate) {
    return connect_serial(portName, [&](HANDLE port, const wchar_t* name) -> int {
        posio::prepare_serial(port);
        DCB dcb;
        posio::default_dcb(&dcb, baudRate);
        const BOOL applied = SetCommState(port, &dcb);
        const DWORD error = applied ? 0 : GetLastError();
        CloseHandle(port);
        const int rc = record_serial(dcb, applied != FALSE, name);
        return rc == RC_OK ? rc : posio::fail(rc, "SetCommState", error);
    });
}

POSIO_FN(int) VARO_ComConnect2(const char* portName, ComParam* param) {
    return connect_serial(portName, [&](HANDLE port, const wchar_t* name) -> int {
        // Nothing is applied here: the first send or query applies the
        // settings and reports a refusal there.
        CloseHandle(port);
        if (!param) return posio::fail(RC_COM_SETTING, "no settings given (param is NULL)");  // outside the contract

        DCB dcb;
        fill_dcb(&dcb, *param);
        return record_serial(dcb, true, name);
    });
}

POSIO_FN(int) VARO_LptConnect(const char* portName) {
    wchar_t name[posio::kPortNameChars];
    widen_port_name(portName, name);
    posio::ConnectLock turn;
    clear_connection();

    HANDLE port = posio::open_parallel(name);
    if (!posio::handle_is_open(port)) return posio::fail_named(RC_LPT_OPEN, "CreateFileW on ", name, GetLastError());
    CloseHandle(port);

    record_connection(PORT_LPT, name, nullptr);
    return RC_OK;
}

POSIO_FN(int) VARO_NetConnect(const char* ipAddress, unsigned short port) {
    posio::ConnectLock turn;
    {
        posio::StateLock lock;
        posio::clear_state(&g_configState);
        std::memset(&g_netParam, 0, sizeof g_netParam);
    }
    // ipAddr holds 63 bytes and a NUL; a longer text is refused rather than
    // cut, since a cut address would name another printer.
    if (!ipAddress || !posio::fits(ipAddress, posio::kIpTextMax))
        return posio::fail(RC_NET_CONNECT, "the address is NULL or longer than 63 bytes");

    PrinterEnetParamInfo printer;
    std::memset(&printer, 0, sizeof printer);
    std::memcpy(printer.ipAddr, ipAddress, std::strlen(ipAddress));
    printer.port = port;
    sockaddr_in to;
    if (!posio::tcp::address_of(printer, &to)) return posio::fail(RC_NET_CONNECT);
    const SOCKET s = posio::tcp::open(to, kProbeMs, posio::tcp::Budget(kProbeMs));
    if (s == INVALID_SOCKET) return posio::fail(RC_NET_CONNECT);
    posio::tcp::abandon(s);

    posio::StateLock lock;
    g_netParam = printer;
    posio::record_state(&g_configState, PORT_NET, L"", &g_netParam);
    return RC_OK;
}

POSIO_FN(int) VARO_DrvConnect(const char* printerName) {
    wchar_t name[posio::kPathChars];
    posio::widen(printerName, name, posio::kPathChars);
    posio::ConnectLock turn;
    clear_connection();

    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!posio::system_dll_ready(posio::SystemDll::Spooler))
        return posio::fail(RC_DRV_OPEN, "load winspool.drv", GetLastError());
    if (!OpenPrinterW(name, &printer, &defaults) || !posio::handle_is_open(printer))
        return posio::fail_named(RC_DRV_OPEN, "OpenPrinterW on ", name, GetLastError());
    ClosePrinter(printer);

    record_connection(PORT_DRV, name, nullptr);
    return RC_OK;
}

POSIO_FN(int) VARO_SendCmd(const unsigned char* data, unsigned int length) {
    return with_device([&](Device* device) { return device->write(data, length); });
}

POSIO_FN(int) VARO_QueryCmd(const unsigned char* query, unsigned int queryLength,
                            unsigned char* buffer, unsigned int* length) {
    // A NULL length is outside the contract; it is taken as a buffer of
    // no bytes rather than read through.
    unsigned int none = 0;
    if (!length) length = &none;
    return with_device(
        [&](Device* device) { return device->read(query, queryLength, buffer, length); });
}

// The VQ_ twins.
POSIO_FN(int) VQ_ComConnect(const char* portName, unsigned int baudRate) {
    return VARO_ComConnect(portName, baudRate);
}
POSIO_FN(int) VQ_ComConnect2(const char* portName, ComParam* param) {
    return VARO_ComConnect2(portName, param);
}
POSIO_FN(int) VQ_LptConnect(const char* portName) { return VARO_LptConnect(portName); }
POSIO_FN(int) VQ_NetConnect(const char* ipAddress, unsigned short port) {
    return VARO_NetConnect(ipAddress, port);
}
POSIO_FN(int) VQ_DrvConnect(const char* printerName) { return VARO_DrvConnect(printerName); }
POSIO_FN(int) VQ_SendCmd(const unsigned char* data, unsigned int length) {
    return VARO_SendCmd(data, length);
}
POSIO_FN(int) VQ_QueryCmd(const unsigned char* query, unsigned int queryLength,
                          unsigned char* buffer, unsigned int* length) {
    return VARO_QueryCmd(query, queryLength, buffer, length);
}
