// Parallel transport: the bare port name, opened overlapped. Files, pipes
// and many port drivers have no time-outs of their own, so a blocking write
// to a printer that stops taking data, or a read it never answers, would
// hold the host for ever; every transfer here can be cancelled instead.
#include "connection/lpt_device.h"

#include <cwchar>

#include "connection/transport.h"
#include "link/port_name.h"
#include "link/port_transfers.h"
#include "link/seams.h"
#include "posio/connection.h"
#include "util/last_error.h"

namespace posio {

HANDLE open_parallel(const wchar_t* name, bool overlapped) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | (overlapped ? FILE_FLAG_OVERLAPPED : 0), nullptr);
}

}  // namespace posio

POSIO_HANDLE_TRANSPORT_MEMBERS(LPTDevice)

int LPTDevice::open() {
    if (isOpen()) return RC_OK;
    wchar_t name[posio::kPortNameChars];
    if (!posio::copy_port_name(portName, name))
        return posio::fail(RC_LPT_OPEN, "the port name is NULL or longer than 31 characters");

    HANDLE port = posio::open_parallel(name, true);
    if (!posio::handle_is_open(port)) return posio::fail_named(RC_LPT_OPEN, "CreateFileW on ", name, GetLastError());
    handle = port;
    return RC_OK;
}

int LPTDevice::write(const unsigned char* data, unsigned int length) {
    const posio::CallScope scope("LPTDevice::write", posio::CallScope::Method);
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;
    posio::PortTransfers port(handle);
    if (!port.ready()) return posio::fail(RC_LPT_WRITE, "CreateEventW", GetLastError());
    const DWORD limit = posio::timing().lptPieceLimitMs;
    for (unsigned int sent = 0; sent < length;) {
        const DWORD n = length - sent < posio::kLptPieceBytes ? length - sent : posio::kLptPieceBytes;
        DWORD done = 0;
        // A port that times out part-way reports success with fewer bytes;
        // that is a failed write too, or the rest would be lost unseen.
        if (!port.write(data + sent, n, limit, &done))
            return posio::fail(RC_LPT_WRITE, "WriteFile on the port", GetLastError());
        if (done != n) return posio::fail(RC_LPT_WRITE, "WriteFile on the port took fewer bytes");
        sent += n;
    }
    return RC_OK;
}

int LPTDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
    const posio::CallScope scope("LPTDevice::read", posio::CallScope::Method);
    const DWORD capacity = length && buffer ? *length : 0;
    if (!portName) return RC_OK;
    int rc = open();
    if (rc != RC_OK) return rc;
    rc = write(query, queryLength);  // the object's own, possibly overridden, write
    if (rc != RC_OK) return rc;
    rc = open();  // does nothing unless an overriding write closed the port
    if (rc != RC_OK) return rc;
    DWORD got = 0;
    if (capacity > 0) {
        posio::PortTransfers port(handle);
        if (!port.ready()) return posio::fail(RC_LPT_READ, "CreateEventW", GetLastError());
        // The end of a file is an answer of nothing, as a blocking read
        // gives it; bytes that came before a cancellation are the
        // printer's answer all the same.
        if (!port.read(buffer, capacity, posio::timing().lptReadWaitMs, &got) &&
            GetLastError() != ERROR_HANDLE_EOF && got == 0)
            return posio::fail(RC_LPT_READ, "ReadFile on the port", GetLastError());
    }
    if (length) *length = got;
    return RC_OK;
}
