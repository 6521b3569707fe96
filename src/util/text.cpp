// The text exports: conversions through the platform's code-page converters,
// and thin wrappers over the byte rules of text_rules.h.
#include <windows.h>

#include <cstring>

#include "posio/util.h"
#include "util/alloc.h"
#include "util/last_error.h"
#include "util/text_rules.h"

namespace {

const UINT kCp936 = 936;

// The converted text with its terminator, or "" when the platform measures
// nothing. The room given is the measured size, so the platform cannot write
// more than it said it would.
void wide_to_codepage(UINT cp, const wchar_t* src, char* dst) {
    if (!dst) return;
    dst[0] = 0;
    if (!src) return;
    int n = WideCharToMultiByte(cp, 0, src, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    if (WideCharToMultiByte(cp, 0, src, -1, dst, n, nullptr, nullptr) <= 0) dst[0] = 0;
}

}  // namespace

POSIO_FN(void) wchar2Ansi(const wchar_t* src, char* dst) { wide_to_codepage(CP_ACP, src, dst); }

POSIO_FN(void) wchar2cp936(const wchar_t* src, char* dst) { wide_to_codepage(kCp936, src, dst); }

POSIO_FN(void) char2wchar936(const char* src, wchar_t* dst) {
    if (!dst) return;
    dst[0] = 0;
    if (!src) return;
    int n = MultiByteToWideChar(kCp936, 0, src, -1, nullptr, 0);
    if (n <= 1) return;
    // The text without its terminator, into exactly the units measured for
    // it; the terminator goes right after what was converted.
    int got = MultiByteToWideChar(kCp936, 0, src, static_cast<int>(std::strlen(src)), dst, n - 1);
    dst[got > 0 ? got : 0] = 0;
}

POSIO_FN(char*) UTF8_To_string(const char* utf8) {
    if (!utf8) return posio::failed<char*>(nullptr, "utf8 is NULL");
    int w = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (w < 0) w = 0;
    // One unit more than measured, all zero: the terminator comes from the
    // fill even when the text is converted without its own.
    wchar_t* wide = posio::util::alloc_array<wchar_t>(static_cast<size_t>(w) + 1);
    if (!wide) return posio::failed<char*>(nullptr, "out of memory");
    int len = static_cast<int>(std::strlen(utf8));
    if (len > 0 && w > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, len, wide, w);
    int a = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (a < 0) a = 0;
    char* out = posio::util::alloc_array<char>(static_cast<size_t>(a) + 1);
    if (out && a > 0 && w > 0) WideCharToMultiByte(CP_ACP, 0, wide, w, out, a, nullptr, nullptr);
    posio::util::release_array(wide);
    return out ? out : posio::failed<char*>(nullptr, "out of memory");
}

POSIO_FN(wchar_t*) unsignedChar2WCHAR(unsigned char value, wchar_t* dst) {
    return posio::util::append_hex_byte<wchar_t>(dst, posio::util::kTextChars, value);
}

POSIO_FN(unsigned char) wchar2UnsigedChar(char c) { return posio::util::hex_digit_value(c); }

POSIO_FN(int) strIsVisible(const char* s) { return posio::util::all_visible(s) ? 1 : 0; }

POSIO_FN(int) strIsDigit(const char* s) { return posio::util::all_digits(s) ? 1 : 0; }

POSIO_FN(int) strIsRealDigit(const char* s) { return posio::util::is_integer_text(s) ? 1 : 0; }

POSIO_FN(int) wcharIsDigit(wchar_t c) { return posio::util::is_ascii_digit_unit(c) ? 1 : 0; }

POSIO_FN(char*) myStrncpy(char* dst, const char* src, int count) {
    return posio::util::copy_exact(dst, src, count);
}
