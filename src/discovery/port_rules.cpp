/*
 * Text rules for port names that work only on the caller's buffers, with no allocation and no
 * shared state.
 */
#include "discovery/port_rules.h"

#include <cwchar>

namespace posio {

namespace {

wchar_t ascii_upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c; }

}  // namespace

int has_port_prefix_and_colon(const wchar_t* name, const wchar_t* prefix) {
    if (!name) return 0;
    std::size_t i = 0;
    for (; i < 3; ++i) {
        if (name[i] == L'\0' || ascii_upper(name[i]) != prefix[i]) return 0;
    }
    // The loop has already passed three characters, so len is at least 3 and len - 1 cannot wrap.
    const std::size_t len = std::wcslen(name);
    return name[len - 1] == L':' ? 1 : 0;
}

bool port_name_from_friendly_name(const wchar_t* friendlyName, wchar_t* out) {
    out[0] = L'\0';
    if (!friendlyName) return false;
    const wchar_t* p = std::wcsstr(friendlyName, L"COM");
    if (!p) p = std::wcsstr(friendlyName, L"com");
    if (!p) return false;
    // Looking again one character further finds a later "COM": in "(COM3->COM4)" q moves on to
    // COM4, while with a single match q falls back to p.
    const wchar_t* q = std::wcsstr(p + 1, L"COM");
    if (!q) q = p;
    std::size_t n = 0;
    for (; n < 3; ++n) out[n] = q[n];
    for (const wchar_t* d = q + 3; *d >= L'0' && *d <= L'9' && n + 1 < kSerInfoChars; ++d)
        out[n++] = *d;
    out[n] = L'\0';
    return true;
}

std::size_t copy_bounded(wchar_t* dst, std::size_t cap, const wchar_t* src) {
    std::size_t n = 0;
    if (src)
        for (; src[n] != L'\0' && n + 1 < cap; ++n) dst[n] = src[n];
    dst[n] = L'\0';
    return n;
}

}  // namespace posio
