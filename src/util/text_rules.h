// Character and byte rules of the text helpers. Pure: no Windows headers, so
// they build natively and run under the sanitizers.
#pragma once

#include <cstddef>

#include "util/widths.h"

namespace posio {
namespace util {

// Width of the wide buffers the helpers assume when the caller passes no
// size, terminator included.
constexpr std::size_t kTextChars = kNameWidth;

// Value 0..15 of a hex digit (either case); any other byte gives 0.
unsigned char hex_digit_value(char c);

// The character tests: null gives false, the empty string true.
bool all_visible(const char* s);    // every byte in 0x20..0x7E
bool all_digits(const char* s);     // every byte in '0'..'9'
bool is_integer_text(const char* s);  // optional '-' then at least one digit

// True for U+0030..U+0039 only; c is the UTF-16 code unit.
inline bool is_ascii_digit_unit(unsigned c) {
    return static_cast<unsigned short>(c - 0x30u) <= 9u;
}

// Copies exactly count bytes, first to last, NULs included; count < 1
// copies nothing.
char* copy_exact(char* dst, const char* src, int count);

// Appends ch to the terminated text dst of cap units, keeping a terminator
// within cap. Refuses (returns false, dst unchanged) when dst has no
// terminator within cap or no room is left for ch and a terminator.
template <class Ch>
bool bounded_append(Ch* dst, std::size_t cap, Ch ch) {
    std::size_t len = 0;
    while (len < cap && dst[len] != 0) ++len;
    if (len + 1 >= cap) return false;
    dst[len] = ch;
    dst[len + 1] = 0;
    return true;
}

// Appends the two lowercase hex digits of value, high first, each as far as
// it fits within cap units (see bounded_append). Returns dst.
template <class Ch>
Ch* append_hex_byte(Ch* dst, std::size_t cap, unsigned char value) {
    static const char digits[] = "0123456789abcdef";
    if (!dst) return dst;
    bounded_append<Ch>(dst, cap, static_cast<Ch>(digits[value >> 4]));
    bounded_append<Ch>(dst, cap, static_cast<Ch>(digits[value & 0x0F]));
    return dst;
}

// After a registry query put `bytes` bytes into buf (cap units): leaves buf a
// terminated string within cap. Data that already holds a terminator is left
// alone; otherwise one is put right after the data, or over the last unit
// when the data fills the buffer.
template <class Ch>
void terminate_delivered(Ch* buf, std::size_t cap, std::size_t bytes) {
    if (cap == 0) return;
    std::size_t units = (bytes + sizeof(Ch) - 1) / sizeof(Ch);
    if (units > cap) units = cap;
    for (std::size_t i = 0; i < units; ++i)
        if (buf[i] == 0) return;
    buf[units < cap ? units : cap - 1] = 0;
}

}  // namespace util
}  // namespace posio
