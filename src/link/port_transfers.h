// Bounded overlapped transfers on a port opened with FILE_FLAG_OVERLAPPED,
// shared by the serial, parallel and USB transports.
#pragma once

#include <windows.h>

namespace posio {

// Transfers on one port, one at a time, with one event of their own:
// waiting on the port handle, as an event-less OVERLAPPED would, cannot
// tell one transfer from any other on the handle.
//
// They do not move a file's position, and a port name may lead to a file
// (a redirected port, or a test's): the position is read at the start,
// carried along and stored again at the end, so that a query's read
// follows its write as it does on a blocking handle. A port, device or
// pipe has no position; 0 serves it.
class PortTransfers {
public:
    explicit PortTransfers(HANDLE port);
    ~PortTransfers();
    PortTransfers(const PortTransfers&) = delete;
    PortTransfers& operator=(const PortTransfers&) = delete;

    bool ready() const { return event_ != nullptr; }

    // Runs one transfer and waits up to ms for it. One still running then
    // is cancelled, and the wait goes on until the system has let go of
    // the record and the buffer: both belong to the caller and must not
    // be touched after we return. Gives the settled result (the error, if
    // any, in GetLastError; ERROR_MORE_DATA when a message was longer than
    // the buffer, which is full); *count is what moved, which after a
    // cancellation may be part of n. A transfer that completes at once is
    // not waited for.
    bool write(const void* data, DWORD n, DWORD ms, DWORD* count);
    bool read(void* buffer, DWORD n, DWORD ms, DWORD* count);

private:
    OVERLAPPED record() const;
    bool settle(OVERLAPPED* ov, BOOL done, DWORD ms, DWORD* count);

    HANDLE port_;
    HANDLE event_;
    bool seekable_;
    ULONGLONG at_;
};

}  // namespace posio
