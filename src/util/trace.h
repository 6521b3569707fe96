// The trace of posio/diagnostics.h: one line per export call, to the file
// that POSIO_TRACE names and, with POSIO_TRACE_DEBUGGER=1, to
// OutputDebugStringW; bounded in size; off unless asked for.
#pragma once

#include <atomic>
#include <cstddef>

#include "util/seam.h"

namespace posio {
namespace trace {

// The trace's seam: its bound, and where the debugger's copy goes.
struct Seams {
    unsigned long maxBytes = 4ul << 20;
    void (*debugOut)(const wchar_t* line) = nullptr;  // nullptr: OutputDebugStringW
};
Seams& seams();
using SeamsOverride = SeamOverride<Seams>;

enum State { kUnknown = 0, kOff = 1, kOn = 2 };
extern std::atomic<int> g_state;
// Reads the environment on the first call of the process.
int start();

// Whether calls are traced: one test once the environment was read.
inline bool on() {
    const int s = g_state.load(std::memory_order_acquire);
    return s != kOff && (s == kOn || start() == kOn);
}

// Forgets the trace: the next call reads the environment again, and a file
// named there is emptied (white-box tests).
void restart();

// One line under way: "name(arg, arg) = result os N".
class Line {
public:
    explicit Line(const char* name);
    void arg_number(long long v);
    void arg_unsigned(unsigned long long v);
    void arg_pointer(bool present);
    void arg_text(const char* text);
    void arg_text(const wchar_t* text);
    // Closes the argument list; result_* then at most once.
    void close();
    void result_number(long long v);
    void result_unsigned(unsigned long long v);
    void result_pointer(bool present);
    // Appends " os N" when osError is not 0 and writes the line.
    void finish(unsigned long osError);

private:
    void separator();
    void put(const char* s);
    void put_char(char c);
    template <typename Char>
    void quoted(const Char* text);

    char buf_[400];
    std::size_t n_;
    bool first_;
};

// Whether argument index (from 0) of the export name is shown as text.
bool text_argument(const char* name, unsigned int index);

}  // namespace trace
}  // namespace posio
