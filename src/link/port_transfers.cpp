#include "link/port_transfers.h"

namespace posio {

PortTransfers::PortTransfers(HANDLE port) : port_(port) {
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LARGE_INTEGER zero = {}, at = {};
    seekable_ = SetFilePointerEx(port, zero, &at, FILE_CURRENT) != FALSE;
    at_ = seekable_ ? static_cast<ULONGLONG>(at.QuadPart) : 0;
}

PortTransfers::~PortTransfers() {
    if (seekable_) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(at_);
        SetFilePointerEx(port_, at, nullptr, FILE_BEGIN);
    }
    if (event_) CloseHandle(event_);
}

bool PortTransfers::write(const void* data, DWORD n, DWORD ms, DWORD* count) {
    OVERLAPPED ov = record();
    const BOOL done = WriteFile(port_, data, n, nullptr, &ov);
    return settle(&ov, done, ms, count);
}

bool PortTransfers::read(void* buffer, DWORD n, DWORD ms, DWORD* count) {
    OVERLAPPED ov = record();
    const BOOL done = ReadFile(port_, buffer, n, nullptr, &ov);
    return settle(&ov, done, ms, count);
}

OVERLAPPED PortTransfers::record() const {
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(at_);
    ov.OffsetHigh = static_cast<DWORD>(at_ >> 32);
    // No ResetEvent here: ReadFile and WriteFile clear the event as they
    // start, and a second clearing per piece costs as much again as the
    // wait (a server round trip under Wine).
    ov.hEvent = event_;
    return ov;
}

bool PortTransfers::settle(OVERLAPPED* ov, BOOL done, DWORD ms, DWORD* count) {
    *count = 0;
    if (!done) {
        const DWORD err = GetLastError();
        // A message longer than the buffer still filled it.
        if (err != ERROR_IO_PENDING && err != ERROR_MORE_DATA) return false;
    }
    bool in_time = done != FALSE;
    if (!in_time) {
        in_time = WaitForSingleObject(event_, ms) == WAIT_OBJECT_0;
        if (!in_time) CancelIoEx(port_, ov);
    }
    const bool ok = GetOverlappedResult(port_, ov, count, in_time ? FALSE : TRUE) != FALSE;
    if (seekable_) at_ += *count;
    return ok;
}

}  // namespace posio
