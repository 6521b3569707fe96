// The last-error record of posio/diagnostics.h: how a failure site fills it,
// and the scope that tells it which export is under way.
//
// A failure site stays one line:
//     return posio::fail(RC_COM_OPEN, "CreateFileW on the port", GetLastError());
// A helper below the export, which does not know the call's code, records
// its step with fail_step(); the export then completes it with fail(rc).
// Nothing here changes the thread's GetLastError.
#pragma once

#include "posio/diagnostics.h"

namespace posio {

// Records a failure of the call under way for the calling thread: rc, the
// step (cut to 127 bytes) and the system's error number with its message.
// Returns rc.
int fail(int rc, const char* step, unsigned long osError = 0);
// The same with a step made by printf's rules.
int failf(int rc, unsigned long osError, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Records a step that failed inside the call under way, with
// POSIO_ERROR_NO_CODE as its result until the call's fail(rc) gives one.
void fail_step(const char* step, unsigned long osError);
void fail_stepf(unsigned long osError, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Gives the failure that a step of the call under way recorded the call's
// code rc; records rc without a step when no step of this call did.
// Returns rc.
int fail(int rc);

// A failure of a call without result codes (0, NULL, -1, void): recorded
// with POSIO_ERROR_NO_CODE; returns value.
template <typename T>
T failed(T value, const char* step, unsigned long osError = 0) {
    fail(POSIO_ERROR_NO_CODE, step, osError);
    return value;
}

// The step text of a wide name: what and then name, cut to fit, with the
// name's
// characters outside ASCII written as '?'. Returns rc.
int fail_named(int rc, const char* what, const wchar_t* name, unsigned long osError);

// Keeps the thread's record as it was across the scope: around an inner
// call whose failure the caller tolerates, so that a call that succeeds
// leaves the record alone.
class KeepLastError {
public:
    KeepLastError();
    ~KeepLastError();
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    PosioError saved_;
    unsigned long seq_;
};

// The export under way on this thread, named in every record made while
// the scope lasts. A call scope (the trace's entries) always names its call;
// a method scope (the exported classes' methods) only when no call is under
// way, so that VARO_SendCmd stays the name of what its device does.
class CallScope {
public:
    enum Kind { Call, Method };
    explicit CallScope(const char* name, Kind kind = Call);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // Whether a failure was recorded while the scope lasted, and its
    // system error number.
    bool failed() const;
    unsigned long os_error() const;

private:
    const char* savedName_;
    unsigned long savedSeq_;
    unsigned long seq_;
    bool named_;
};

namespace diag {
// The calling thread's record as POSIO_GetLastError gives it (white-box
// tests).
const PosioError& thread_record();
}  // namespace diag

}  // namespace posio
