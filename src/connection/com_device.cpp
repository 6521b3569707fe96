// Serial transport: overlapped I/O on a port that is set up afresh on every
// open, with a write that cannot hang on a held-back port.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "connection/handle.h"
#include "connection/port_name.h"
#include "connection/serial_pace.h"
#include "connection/serial_setup.h"
#include "posio/connection.h"

namespace {

constexpr DWORD kQueryPauseMs = 40;
constexpr DWORD kReadWaitMs = 1000;

// One overlapped operation with its own event. Waiting on the port handle
// itself, as an event-less OVERLAPPED would, cannot tell this operation
// from any other on the handle.
struct Overlapped {
    OVERLAPPED ov;
    Overlapped() {
        std::memset(&ov, 0, sizeof ov);
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Overlapped() {
        if (ov.hEvent) CloseHandle(ov.hEvent);
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    bool ok() const { return ov.hEvent != nullptr; }
};

// Waits up to ms for a pending operation; when it has not finished by
// then, cancels it and waits for the cancellation to settle, so that
// neither the OVERLAPPED record nor the caller's buffer is touched after we
// return. Gives the settled result; *count is what was transferred, which
// after a cancellation may still be more than nothing.
bool finish(HANDLE port, Overlapped& op, DWORD ms, DWORD* count) {
    *count = 0;
    const bool in_time = WaitForSingleObject(op.ov.hEvent, ms) == WAIT_OBJECT_0;
    if (!in_time) CancelIoEx(port, &op.ov);
    return GetOverlappedResult(port, &op.ov, count, in_time ? FALSE : TRUE) != FALSE;
}

// Sends one piece with op, which the pieces of one write share; true when
// all of it left within the piece limit. A piece that completes at once
// needs no wait, and one that is pending needs one.
bool write_piece(HANDLE port, Overlapped& op, const unsigned char* p, DWORD n) {
    ResetEvent(op.ov.hEvent);
    DWORD done = 0;
    if (WriteFile(port, p, n, nullptr, &op.ov))
        return GetOverlappedResult(port, &op.ov, &done, FALSE) && done == n;
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (!finish(port, op, posio::kSerialPieceLimitMs, &done)) return false;
    return done == n;
}

}  // namespace

ComDevice::ComDevice(const wchar_t* name) : Device(name) {}

ComDevice::ComDevice(const ComDevice& other) : Device(other) {}

ComDevice& ComDevice::operator=(const ComDevice& other) {
    if (this != &other) {
        close();
        Device::operator=(other);
    }
    return *this;
}

ComDevice::~ComDevice() { close(); }

int ComDevice::isOpen() { return posio::handle_is_open(handle) ? 1 : 0; }

void ComDevice::close() { posio::close_handle(&handle); }

int ComDevice::open() {
    if (isOpen()) return RC_OK;
    wchar_t name[posio::kPortNameChars];
    if (!posio::copy_port_name(portName, name)) return RC_COM_OPEN;

    handle = posio::open_serial(name);
    if (handle == INVALID_HANDLE_VALUE) return RC_COM_OPEN;
    posio::prepare_serial(handle);
    if (!config || !config->portSetting) {
        close();
        return RC_COM_NO_SETTING;
    }
    if (!SetCommState(handle, static_cast<DCB*>(config->portSetting))) {
        close();
        return RC_COM_SETTING;
    }
    return RC_OK;
}

int ComDevice::write(const unsigned char* data, unsigned int length) {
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
    Overlapped op;
    if (!op.ok()) {
        close();
        return RC_COM_WRITE;
    }
    for (unsigned int sent = 0; sent < length;) {
        const DWORD n = length - sent < piece ? length - sent : piece;
        if (!write_piece(handle, op, data + sent, n)) {
            close();
            return RC_COM_WRITE;
        }
        sent += n;
    }
    return RC_OK;
}

int ComDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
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
    Overlapped op;
    DWORD got = 0;
    bool ok = op.ok();
    if (ok) {
        if (ReadFile(handle, buffer, capacity, nullptr, &op.ov)) {
            ok = GetOverlappedResult(handle, &op.ov, &got, FALSE) != FALSE;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            // Bytes that reached the buffer before a cancellation are the
            // printer's answer all the same: they are delivered, not lost.
            ok = finish(handle, op, kReadWaitMs, &got) || got > 0;
        } else {
            ok = false;
        }
    }
    if (!ok || got == 0) {
        close();
        return RC_COM_READ;
    }
    *length = got;
    return RC_OK;
}
