#include "util/text_rules.h"

namespace posio {
namespace util {

// Byte ranges instead of the runtime's ctype functions: those take an int in
// the unsigned-char range, and bytes of 0x80 and above arrive here as
// negative chars.
static bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

unsigned char hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

bool all_visible(const char* s) {
    if (!s) return false;
    for (; *s; ++s) {
        unsigned char b = static_cast<unsigned char>(*s);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

bool all_digits(const char* s) {
    if (!s) return false;
    for (; *s; ++s)
        if (!is_digit_byte(*s)) return false;
    return true;
}

bool is_integer_text(const char* s) {
    if (!s) return false;
    if (*s == '-') {
        ++s;
        if (!*s) return false;  // a lone minus is no number
    }
    return all_digits(s);
}

char* copy_exact(char* dst, const char* src, int count) {
    for (int i = 0; i < count; ++i) dst[i] = src[i];
    return dst;
}

}  // namespace util
}  // namespace posio
