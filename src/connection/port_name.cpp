/*
 * Drops one trailing colon from a port name, in place or while copying into a fixed buffer, and
 * checks that a text ends within a given length.
 */
#include "connection/port_name.h"

#include <cwchar>

namespace posio {

void strip_trailing_colon(wchar_t* name) {
    std::size_t n = std::wcslen(name);
    if (n > 0 && name[n - 1] == L':') name[n - 1] = L'\0';
}

bool copy_port_name(const wchar_t* name, wchar_t (&out)[kPortNameChars]) {
    out[0] = L'\0';
    const std::size_t n = std::wcslen(name);
    const std::size_t kept = n > 0 && name[n - 1] == L':' ? n - 1 : n;
    if (kept >= kPortNameChars) return false;
    std::wmemcpy(out, name, kept);
    out[kept] = L'\0';
    return true;
}

bool fits(const char* text, std::size_t max) {
    // Reads up to max + 1 characters, so a text of exactly max characters still fits.
    for (std::size_t i = 0; i <= max; ++i)
        if (text[i] == '\0') return true;
    return false;
}

}  // namespace posio
