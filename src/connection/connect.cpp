// The connect calls: each probes its port once, closes it, and records the
// connection only when the probe succeeded.
#include <winsock2.h>
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "connection/handle.h"
#include "connection/port_name.h"
#include "connection/serial_setup.h"
#include "connection/state.h"

namespace {

// Widens a narrow name with "%hs" in the runtime's locale into buf of cap
// characters, cutting what does not fit. A NULL name gives an empty one.
void widen(const char* name, wchar_t* buf, size_t cap) {
    buf[0] = L'\0';
    if (!name) return;
    int n = _snwprintf(buf, cap - 1, L"%hs", name);
    if (n < 0 || static_cast<size_t>(n) >= cap - 1) buf[cap - 1] = L'\0';
}

void widen_port_name(const char* name, wchar_t (&buf)[posio::kPortNameChars]) {
    widen(name, buf, posio::kPortNameChars);
    posio::strip_trailing_colon(buf);
}

}  // namespace

POSIO_FN(int) VARO_ComConnect(const char* portName, unsigned int baudRate) {
    wchar_t name[posio::kPortNameChars];
    widen_port_name(portName, name);
    posio::clear_state(&g_configState);
    std::memset(&g_comDcb, 0, sizeof g_comDcb);

    HANDLE port = posio::open_serial(name);
    if (port == INVALID_HANDLE_VALUE) return RC_COM_OPEN;
    posio::prepare_serial(port);
    posio::default_dcb(&g_comDcb, baudRate);
    const BOOL applied = SetCommState(port, &g_comDcb);
    CloseHandle(port);
    if (!applied) return RC_COM_SETTING;

    posio::record_state(&g_configState, PORT_COM, name, &g_comDcb);
    return RC_OK;
}

POSIO_FN(int) VARO_ComConnect2(const char* portName, ComParam* param) {
    wchar_t name[posio::kPortNameChars];
    widen_port_name(portName, name);
    posio::clear_state(&g_configState);
    std::memset(&g_comDcb, 0, sizeof g_comDcb);

    HANDLE port = posio::open_serial(name);
    if (port == INVALID_HANDLE_VALUE) return RC_COM_OPEN;
    // Nothing is applied here: the first send or query applies the settings
    // and reports a refusal there.
    CloseHandle(port);
    if (!param) return RC_COM_SETTING;  // outside the contract; refuse, don't crash

    posio::default_dcb(&g_comDcb, param->baudRate);
    g_comDcb.ByteSize = static_cast<BYTE>(param->byteSize & 0xFF);
    g_comDcb.Parity = static_cast<BYTE>(param->parity & 0xFF);
    g_comDcb.StopBits = static_cast<BYTE>(param->stopBits & 0xFF);
    switch (param->flowControl) {
    case FLOW_HARDWARE:
        g_comDcb.fOutxCtsFlow = 1;
        g_comDcb.fDtrControl = DTR_CONTROL_ENABLE;
        break;
    case FLOW_XONXOFF:
        g_comDcb.fOutxCtsFlow = 0;
        g_comDcb.fDtrControl = DTR_CONTROL_DISABLE;
        g_comDcb.fOutX = 1;
        g_comDcb.fInX = 1;
        break;
    default:  // FLOW_NONE and anything unknown
        g_comDcb.fOutxCtsFlow = 0;
        g_comDcb.fDtrControl = DTR_CONTROL_DISABLE;
        break;
    }
    posio::record_state(&g_configState, PORT_COM, name, &g_comDcb);
    return RC_OK;
}

POSIO_FN(int) VARO_LptConnect(const char* portName) {
    wchar_t name[posio::kPortNameChars];
    widen_port_name(portName, name);
    posio::clear_state(&g_configState);

    HANDLE port = posio::open_parallel(name);
    if (!posio::handle_is_open(port)) return RC_LPT_OPEN;
    CloseHandle(port);

    posio::record_state(&g_configState, PORT_LPT, name, nullptr);
    return RC_OK;
}

POSIO_FN(int) VARO_NetConnect(const char* ipAddress, unsigned short port) {
    posio::clear_state(&g_configState);
    std::memset(&g_netParam, 0, sizeof g_netParam);
    // ipAddr holds 63 bytes and a NUL; a longer text is refused rather than
    // cut, since a cut address would name another printer.
    if (!ipAddress || !posio::fits(ipAddress, posio::kIpTextMax)) return RC_NET_CONNECT;

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return RC_NET_CONNECT;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(ipAddress);

    bool reached = false;
    // inet_addr gives INADDR_NONE for text it rejects (and for the
    // broadcast address, which no printer has).
    if (s != INVALID_SOCKET && addr.sin_addr.s_addr != INADDR_NONE) {
        u_long nonblocking = 1;
        ioctlsocket(s, FIONBIO, &nonblocking);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            reached = true;
        } else {
            u_long blocking = 0;
            ioctlsocket(s, FIONBIO, &blocking);
            fd_set wr, ex;
            FD_ZERO(&wr);
            FD_ZERO(&ex);
            FD_SET(s, &wr);
            FD_SET(s, &ex);
            timeval limit = {1, 0};
            if (select(0, nullptr, &wr, &ex, &limit) > 0 && FD_ISSET(s, &wr)) reached = true;
        }
    }
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    if (!reached) return RC_NET_CONNECT;

    std::memcpy(g_netParam.ipAddr, ipAddress, std::strlen(ipAddress));
    g_netParam.port = port;
    posio::record_state(&g_configState, PORT_NET, L"", &g_netParam);
    return RC_OK;
}

POSIO_FN(int) VARO_DrvConnect(const char* printerName) {
    wchar_t name[posio::kPathChars];
    widen(printerName, name, posio::kPathChars);
    posio::clear_state(&g_configState);

    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name, &printer, &defaults) || !posio::handle_is_open(printer)) return RC_DRV_OPEN;
    ClosePrinter(printer);

    posio::record_state(&g_configState, PORT_DRV, name, nullptr);
    return RC_OK;
}

POSIO_FN(int) VARO_SendCmd(const unsigned char* data, unsigned int length) {
    Device* device = DeviceFactory::create(&g_configState);
    if (!device) return RC_NO_DEVICE;
    const int rc = device->write(data, length);
    DeviceFactory::destory(device);
    return rc;
}

POSIO_FN(int) VARO_QueryCmd(const unsigned char* query, unsigned int queryLength,
                            unsigned char* buffer, unsigned int* length) {
    // A NULL length is outside the contract; it is taken as a buffer of
    // no bytes rather than read through.
    unsigned int none = 0;
    if (!length) length = &none;
    Device* device = DeviceFactory::create(&g_configState);
    if (!device) return RC_NO_DEVICE;
    const int rc = device->read(query, queryLength, buffer, length);
    DeviceFactory::destory(device);
    return rc;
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
