// Serial transport: overlapped I/O on a port that is set up afresh on every
// open, with a write that cannot hang on a held-back port.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "connection/serial_pace.h"
#include "connection/transport.h"
#include "link/port_name.h"
#include "link/port_transfers.h"
#include "link/seams.h"
#include "link/serial_setup.h"
#include "posio/connection.h"
#include "util/last_error.h"

namespace {

constexpr DWORD kQueryPauseMs = 40;
constexpr DWORD kReadWaitMs = 1000;

}  // namespace

POSIO_HANDLE_TRANSPORT_MEMBERS(ComDevice)

int ComDevice::open() {
    if (isOpen()) return RC_OK;
    wchar_t name[posio::kPortNameChars];
    if (!posio::copy_port_name(portName, name))
        return posio::fail(RC_COM_OPEN, "the port name is NULL or longer than 31 characters");

    handle = posio::open_serial(name);
    if (handle == INVALID_HANDLE_VALUE)
        return posio::fail_named(RC_COM_OPEN, "CreateFileW on \\\\.\\", name, GetLastError());
    posio::prepare_serial(handle);
    if (!config || !config->portSetting) {
        close();
        return posio::fail(RC_COM_NO_SETTING, "no serial settings are recorded");
    }
    if (!SetCommState(handle, static_cast<DCB*>(config->portSetting))) {
        const DWORD error = GetLastError();
        close();
        return posio::fail(RC_COM_SETTING, "SetCommState", error);
    }
    return RC_OK;
}

int ComDevice::write(const unsigned char* data, unsigned int length) {
    const posio::CallScope scope("ComDevice::write", posio::CallScope::Method);
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;

    // Pieces follow the speed the port really has; the 9600 8N1 size
    // serves when it cannot be read back.
    DCB line;
    std::memset(&line, 0, sizeof line);
    line.DCBlength = sizeof line;
    const DWORD piece = GetCommState(handle, &line)
                            ? posio::serial_piece_bytes(line.BaudRate, line.ByteSize,
                                                        line.Parity, line.StopBits)
                            : posio::serial_piece_bytes(9600, 8, NOPARITY, ONESTOPBIT);
    // A piece that has not left within the limit counts as held back.
    const DWORD limit = posio::timing().serialPieceLimitMs;
    bool sent_all = true;
    DWORD error = 0;
    {
        posio::PortTransfers port(handle);
        sent_all = port.ready();
        for (unsigned int sent = 0; sent_all && sent < length;) {
            const DWORD n = length - sent < piece ? length - sent : piece;
            DWORD done = 0;
            const bool wrote = port.write(data + sent, n, limit, &done);
            if (!wrote) error = GetLastError();
            sent_all = wrote && done == n;
            sent += n;
        }
    }
    if (!sent_all) {
        close();
        return posio::fail(RC_COM_WRITE, "WriteFile on the port", error);
    }
    return RC_OK;
}

int ComDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
    const posio::CallScope scope("ComDevice::read", posio::CallScope::Method);
    const DWORD capacity = length && buffer ? *length : 0;
    if (!portName) return RC_OK;
    int rc = open();
    if (rc != RC_OK) return rc;
    rc = write(query, queryLength);  // the object's own, possibly overridden, write
    if (rc != RC_OK) return rc;
    // A write of a subclass may have closed the port; ours never does on
    // success, and then this does nothing.
    rc = open();
    if (rc != RC_OK) return rc;

    Sleep(kQueryPauseMs);
    DWORD got = 0;
    bool ok = false;
    DWORD error = 0;
    {
        posio::PortTransfers port(handle);
        // Bytes that reached the buffer before a cancellation are the
        // printer's answer all the same: they are delivered, not lost.
        ok = port.ready() && (port.read(buffer, capacity, kReadWaitMs, &got) || got > 0);
        if (!ok) error = GetLastError();
    }
    if (!ok || got == 0) {
        close();
        return posio::fail(RC_COM_READ, ok ? "ReadFile on the port: no answer" : "ReadFile on the port", error);
    }
    *length = got;
    return RC_OK;
}
