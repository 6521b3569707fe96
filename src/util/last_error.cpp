// The per-thread last-error record and POSIO_GetLastError.
#include "util/last_error.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace posio {
namespace {

// The value of POSIO_RC_BAD_ARGUMENT, the status layer's code for an
// argument that is missing or too small.
constexpr int kBadArgument = 0x701;

// One per thread, made on the thread's first use: trivially destructible,
// so the runtime frees it at the thread's end without running anything of
// ours, whichever thread it is (the host's own too).
struct ThreadState {
    PosioError record;       // size unused
    const char* call;        // the export under way, NULL when none
    unsigned long callSeq;   // the scope under way; 0 when none
    unsigned long lastSeq;   // the last scope made on this thread
    unsigned long recordSeq; // the scope under which record was made
    unsigned long failures;  // records made on this thread
};
thread_local ThreadState t_state;

// Copies text into a field of cap bytes, cut and terminated.
void copy_text(char* field, std::size_t cap, const char* text) {
    std::size_t n = text ? strnlen(text, cap - 1) : 0;
    std::memcpy(field, text ? text : "", n);
    field[n] = '\0';
}

// The system's message for an error number, without its closing line
// break, cut to the field.
void system_message(unsigned long error, wchar_t (&out)[256]) {
    out[0] = L'\0';
    if (error == 0) return;
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, error, 0, out, 256, nullptr);
    if (n == 0) {
        // Longer than the field: the system's own buffer, then cut.
        wchar_t* text = nullptr;
        n = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, error, 0,
                           reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        if (n == 0 || !text) return;
        n = n < 255 ? n : 255;
        std::wmemcpy(out, text, n);
        LocalFree(text);
    }
    if (n > 255) n = 255;
    out[n] = L'\0';
    while (n > 0 && (out[n - 1] == L'\r' || out[n - 1] == L'\n' || out[n - 1] == L' '))
        out[--n] = L'\0';
}

void record(int rc, const char* step, unsigned long osError) {
    const DWORD saved = GetLastError();
    ThreadState& s = t_state;
    s.record.result = rc;
    s.record.osError = osError;
    copy_text(s.record.call, sizeof s.record.call, s.call);
    copy_text(s.record.step, sizeof s.record.step, step);
    system_message(osError, s.record.message);
    s.recordSeq = s.callSeq;
    ++s.failures;
    SetLastError(saved);
}

void record_v(int rc, unsigned long osError, const char* format, va_list args) {
    char step[sizeof(PosioError::step)];
    std::vsnprintf(step, sizeof step, format, args);
    record(rc, step, osError);
}

}  // namespace

int fail(int rc, const char* step, unsigned long osError) {
    record(rc, step, osError);
    return rc;
}

int failf(int rc, unsigned long osError, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record_v(rc, osError, format, args);
    va_end(args);
    return rc;
}

void fail_step(const char* step, unsigned long osError) { record(POSIO_ERROR_NO_CODE, step, osError); }

void fail_stepf(unsigned long osError, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record_v(POSIO_ERROR_NO_CODE, osError, format, args);
    va_end(args);
}

int fail(int rc) {
    const DWORD saved = GetLastError();
    ThreadState& s = t_state;
    const bool stepOfThisCall = s.failures != 0 && s.recordSeq == s.callSeq;
    SetLastError(saved);
    if (!stepOfThisCall) return fail(rc, "", 0);
    s.record.result = rc;
    return rc;
}

int fail_named(int rc, const char* what, const wchar_t* name, unsigned long osError) {
    char step[sizeof(PosioError::step)];
    int n = std::snprintf(step, sizeof step, "%s", what);
    std::size_t at = n > 0 && static_cast<std::size_t>(n) < sizeof step ? static_cast<std::size_t>(n) : 0;
    for (const wchar_t* p = name ? name : L""; *p && at + 1 < sizeof step; ++p)
        step[at++] = *p >= 0x20 && *p < 0x7F ? static_cast<char>(*p) : '?';
    step[at] = '\0';
    return fail(rc, step, osError);
}

KeepLastError::KeepLastError() {
    const DWORD saved = GetLastError();
    saved_ = t_state.record;
    seq_ = t_state.failures;
    SetLastError(saved);
}

KeepLastError::~KeepLastError() {
    const DWORD saved = GetLastError();
    t_state.record = saved_;
    t_state.failures = seq_;
    SetLastError(saved);
}

CallScope::CallScope(const char* name, Kind kind) {
    const DWORD saved = GetLastError();
    ThreadState& s = t_state;
    savedName_ = s.call;
    savedSeq_ = s.callSeq;
    seq_ = s.failures;
    named_ = kind == Call || !s.call;
    if (named_) {
        s.call = name;
        s.callSeq = ++s.lastSeq;
    }
    SetLastError(saved);
}

CallScope::~CallScope() {
    if (!named_) return;
    const DWORD saved = GetLastError();
    ThreadState& s = t_state;
    s.call = savedName_;
    s.callSeq = savedSeq_;
    SetLastError(saved);
}

bool CallScope::failed() const {
    const DWORD saved = GetLastError();
    const bool f = t_state.failures != seq_;
    SetLastError(saved);
    return f;
}

unsigned long CallScope::os_error() const {
    const DWORD saved = GetLastError();
    const unsigned long e = t_state.failures != seq_ ? t_state.record.osError : 0;
    SetLastError(saved);
    return e;
}

namespace diag {
const PosioError& thread_record() { return t_state.record; }
}  // namespace diag

}  // namespace posio

POSIO_FN(int) POSIO_GetLastError(PosioError* error) {
    // A refusal records nothing: the record is what the host asked for.
    if (!error || error->size < sizeof(PosioError)) return posio::kBadArgument;
    const DWORD saved = GetLastError();
    const PosioError& r = posio::t_state.record;
    const unsigned int size = error->size;
    std::memcpy(error, &r, sizeof *error);
    error->size = size;
    SetLastError(saved);
    return r.result;
}

POSIO_FN(void) POSIO_ClearLastError(void) {
    const DWORD saved = GetLastError();
    posio::ThreadState& s = posio::t_state;
    std::memset(&s.record, 0, sizeof s.record);
    s.recordSeq = static_cast<unsigned long>(-1);  // no step of any call
    SetLastError(saved);
}
