#include "util/trace.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "util/lock.h"

namespace posio {
namespace trace {

std::atomic<int> g_state{kUnknown};

namespace {

constexpr std::size_t kTextChars = 32;

SRWLOCK g_lock = SRWLOCK_INIT;
HANDLE g_file = INVALID_HANDLE_VALUE;
bool g_debugger = false;
unsigned long long g_written = 0;

// The last line, which the bound always leaves room for.
const char kFull[] = "posio trace: the size limit is reached; the trace stops\r\n";

bool env_set(const wchar_t* name, wchar_t* value, DWORD cap) {
    const DWORD n = GetEnvironmentVariableW(name, value, cap);
    return n > 0 && n < cap;
}

void send_to_debugger(const char* line, std::size_t n) {
    wchar_t wide[512];
    std::size_t i = 0;
    for (; i < n && i + 1 < sizeof wide / sizeof wide[0]; ++i)
        wide[i] = static_cast<unsigned char>(line[i]);
    wide[i] = L'\0';
    if (seams().debugOut)
        seams().debugOut(wide);
    else
        OutputDebugStringW(wide);
}

// Writes one line under the lock, or the last line and stops.
void emit(const char* line, std::size_t n) {
    Guard guard(g_lock);
    if (g_state.load(std::memory_order_relaxed) != kOn) return;
    const unsigned long long limit = seams().maxBytes;
    const bool last = g_written + n + (sizeof kFull - 1) > limit;
    if (last) {
        line = kFull;
        n = sizeof kFull - 1;
    }
    if (g_file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        WriteFile(g_file, line, static_cast<DWORD>(n), &done, nullptr);
        g_written += done;
    }
    if (g_debugger) send_to_debugger(line, n);
    if (last) {
        if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
        g_file = INVALID_HANDLE_VALUE;
        g_state.store(kOff, std::memory_order_release);
    }
}

// Exports whose arguments name a port, printer, address, path or setting:
// bit i shows argument i as text. Every other text stays "ptr".
struct TextArguments {
    const char* name;
    unsigned int mask;
};
const TextArguments kTextArguments[] = {
    {"VARO_ComConnect", 1},   {"VQ_ComConnect", 1},   {"VARO_ComConnect2", 1},
    {"VQ_ComConnect2", 1},    {"VARO_LptConnect", 1}, {"VQ_LptConnect", 1},
    {"VARO_NetConnect", 1},   {"VQ_NetConnect", 1},   {"VARO_DrvConnect", 1},
    {"VQ_DrvConnect", 1},     {"VARO_UsbConnect", 1}, {"VQ_UsbConnect", 1},
    {"isVorqalUsbDev", 1},    {"isCOM", 1},           {"isLPT", 1},
    {"isPhysicalCOM", 1},     {"sendUDPDataSearchPrinter", 2},
    {"sendUDPPacket", 3},     {"sendUDPData", 3},     {"configCOM", 1},
    {"setDCB", 2},            {"configLPT", 1},       {"copyDirFiles", 3},
    {"FileIsExist", 1},       {"getRegStr", 3},       {"setRegStr", 3},
    {"_SetPrivilege", 2},
};

}  // namespace

Seams& seams() {
    static Seams record;
    return record;
}

int start() {
    Guard guard(g_lock);
    int s = g_state.load(std::memory_order_relaxed);
    if (s != kUnknown) return s;
    const DWORD saved = GetLastError();
    wchar_t path[MAX_PATH + 1];
    wchar_t flag[8];
    g_debugger = env_set(L"POSIO_TRACE_DEBUGGER", flag, 8) && std::wcscmp(flag, L"1") == 0;
    g_written = 0;
    if (env_set(L"POSIO_TRACE", path, MAX_PATH + 1))
        g_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    s = g_file != INVALID_HANDLE_VALUE || g_debugger ? kOn : kOff;
    g_state.store(s, std::memory_order_release);
    SetLastError(saved);
    return s;
}

void restart() {
    Guard guard(g_lock);
    if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
    g_debugger = false;
    g_state.store(kUnknown, std::memory_order_release);
}

bool text_argument(const char* name, unsigned int index) {
    for (const TextArguments& t : kTextArguments)
        if (std::strcmp(t.name, name) == 0) return index < 32 && (t.mask >> index) & 1;
    return false;
}

Line::Line(const char* name) : n_(0), first_(true) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char head[48];
    std::snprintf(head, sizeof head, "%02u:%02u:%02u.%03u [%lx] ", now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds, GetCurrentThreadId());
    put(head);
    put(name);
    put_char('(');
}

void Line::separator() {
    if (!first_) put(", ");
    first_ = false;
}

void Line::put(const char* s) {
    while (*s) put_char(*s++);
}

// The end of the buffer is kept for the result and the line break.
void Line::put_char(char c) {
    if (n_ + 48 < sizeof buf_) buf_[n_++] = c;
}

void Line::arg_number(long long v) {
    separator();
    char t[24];
    std::snprintf(t, sizeof t, "%lld", v);
    put(t);
}

void Line::arg_unsigned(unsigned long long v) {
    separator();
    char t[24];
    std::snprintf(t, sizeof t, "%llu", v);
    put(t);
}

void Line::arg_pointer(bool present) {
    separator();
    put(present ? "ptr" : "NULL");
}

template <typename Char>
void Line::quoted(const Char* text) {
    separator();
    if (!text) return put("NULL");
    put_char('"');
    std::size_t i = 0;
    for (; text[i] && i < kTextChars; ++i) {
        const unsigned int c = static_cast<unsigned int>(text[i]) & (sizeof(Char) == 1 ? 0xFFu : 0xFFFFu);
        if (c == '"' || c == '\\') put_char('\\');
        put_char(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    put_char('"');
    if (text[i]) put("...");
}

void Line::arg_text(const char* text) { quoted(text); }
void Line::arg_text(const wchar_t* text) { quoted(text); }

void Line::close() { put_char(')'); }

void Line::result_number(long long v) {
    char t[32];
    std::snprintf(t, sizeof t, " = %lld", v);
    put(t);
}

void Line::result_unsigned(unsigned long long v) {
    char t[32];
    std::snprintf(t, sizeof t, " = %llu", v);
    put(t);
}

void Line::result_pointer(bool present) { put(present ? " = ptr" : " = NULL"); }

void Line::finish(unsigned long osError) {
    const DWORD saved = GetLastError();
    if (osError) {
        char t[24];
        std::snprintf(t, sizeof t, " os %lu", osError);
        put(t);
    }
    buf_[n_++] = '\r';
    buf_[n_++] = '\n';
    emit(buf_, n_);
    SetLastError(saved);
}

}  // namespace trace
}  // namespace posio
