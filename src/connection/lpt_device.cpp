// Parallel transport: the bare port name, opened overlapped. Files, pipes
// and many port drivers have no time-outs of their own, so a blocking write
// to a printer that stops taking data, or a read it never answers, would
// hold the host for ever; every transfer here can be cancelled instead.
#include <windows.h>

#include <cwchar>

#include "connection/handle.h"
#include "connection/port_name.h"
#include "connection/timing.h"
#include "posio/connection.h"

namespace {

// Small enough that a slow printer (about 100 bytes a second) still takes a
// piece in within the limit, so that only one that stops reaches it.
constexpr DWORD kPieceBytes = 512;

// Overlapped transfers on one port, one at a time, with one event.
//
// They do not move a file's position, and a port name may lead to a file
// (a redirected port, or a test's): the position is read at the start,
// carried along and stored again at the end, so that a query's read
// follows its write as it does on a blocking handle. A port or pipe has no
// position; 0 serves it.
class Transfers {
public:
    explicit Transfers(HANDLE port) : port_(port) {
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        LARGE_INTEGER zero = {}, at = {};
        seekable_ = SetFilePointerEx(port, zero, &at, FILE_CURRENT) != FALSE;
        at_ = seekable_ ? static_cast<ULONGLONG>(at.QuadPart) : 0;
    }
    ~Transfers() {
        if (seekable_) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(at_);
            SetFilePointerEx(port_, at, nullptr, FILE_BEGIN);
        }
        if (event_) CloseHandle(event_);
    }
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    bool ready() const { return event_ != nullptr; }

    // Runs one transfer and waits up to ms for it. One still running then
    // is cancelled, and the wait goes on until the system has let go of
    // the record and the buffer: both belong to the caller and must not
    // be touched after we return. Gives the settled result (the error, if
    // any, in GetLastError); *count is what moved, which after a
    // cancellation may be part of n.
    bool write(const unsigned char* data, DWORD n, DWORD ms, DWORD* count) {
        OVERLAPPED ov = record();
        const BOOL done = WriteFile(port_, data, n, nullptr, &ov);
        return settle(&ov, done, ms, count);
    }
    bool read(unsigned char* buffer, DWORD n, DWORD ms, DWORD* count) {
        OVERLAPPED ov = record();
        const BOOL done = ReadFile(port_, buffer, n, nullptr, &ov);
        return settle(&ov, done, ms, count);
    }

private:
    OVERLAPPED record() const {
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(at_);
        ov.OffsetHigh = static_cast<DWORD>(at_ >> 32);
        ov.hEvent = event_;
        return ov;
    }
    bool settle(OVERLAPPED* ov, BOOL done, DWORD ms, DWORD* count) {
        *count = 0;
        if (!done && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(event_, ms) != WAIT_OBJECT_0) CancelIoEx(port_, ov);
        const bool ok = GetOverlappedResult(port_, ov, count, TRUE) != FALSE;
        if (seekable_) at_ += *count;
        return ok;
    }

    HANDLE port_;
    HANDLE event_;
    bool seekable_;
    ULONGLONG at_;
};

}  // namespace

LPTDevice::LPTDevice(const wchar_t* name) : Device(name) {}

LPTDevice::LPTDevice(const LPTDevice& other) : Device(other) {}

LPTDevice& LPTDevice::operator=(const LPTDevice& other) {
    if (this != &other) {
        close();
        Device::operator=(other);
    }
    return *this;
}

LPTDevice::~LPTDevice() { close(); }

int LPTDevice::isOpen() { return posio::handle_is_open(handle) ? 1 : 0; }

void LPTDevice::close() { posio::close_handle(&handle); }

int LPTDevice::open() {
    if (isOpen()) return RC_OK;
    wchar_t name[posio::kPortNameChars];
    if (!posio::copy_port_name(portName, name)) return RC_LPT_OPEN;

    HANDLE port = posio::open_parallel(name, true);
    if (!posio::handle_is_open(port)) return RC_LPT_OPEN;
    handle = port;
    return RC_OK;
}

int LPTDevice::write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;
    Transfers port(handle);
    if (!port.ready()) return RC_LPT_WRITE;
    const DWORD limit = posio::timing().lptPieceLimitMs;
    for (unsigned int sent = 0; sent < length;) {
        const DWORD n = length - sent < kPieceBytes ? length - sent : kPieceBytes;
        DWORD done = 0;
        // A port that times out part-way reports success with fewer bytes;
        // that is a failed write too, or the rest would be lost unseen.
        if (!port.write(data + sent, n, limit, &done) || done != n) return RC_LPT_WRITE;
        sent += n;
    }
    return RC_OK;
}

int LPTDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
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
        Transfers port(handle);
        if (!port.ready()) return RC_LPT_READ;
        // The end of a file is an answer of nothing, as a blocking read
        // gives it; bytes that came before a cancellation are the
        // printer's answer all the same.
        if (!port.read(buffer, capacity, posio::timing().lptReadWaitMs, &got) &&
            GetLastError() != ERROR_HANDLE_EOF && got == 0)
            return RC_LPT_READ;
    }
    if (length) *length = got;
    return RC_OK;
}
