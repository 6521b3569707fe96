/*
 * Turns port and device names given by a host into bounded, terminated wide text, and decides
 * which names are acceptable. The functions keep no state and write only into the caller's
 * buffers, whose capacity must be at least one character. Some cut a long name to fit, while
 * copy_port_name refuses it.
 */
#include "link/port_name.h"

#include <cstdio>
#include <cwchar>

namespace posio {

#ifdef _WIN32
void widen(const char* name, wchar_t* buf, std::size_t cap) {
    buf[0] = L'\0';
    if (!name) return;
    // _snwprintf adds no terminator when the text fills the whole count. With cap 32, a
    // 31-character name fills buf[0] to buf[30], and the next line ends it at buf[31].
    int n = _snwprintf(buf, cap - 1, L"%hs", name);
    if (n < 0 || static_cast<std::size_t>(n) >= cap - 1) buf[cap - 1] = L'\0';
}
#endif

void strip_trailing_colon(wchar_t* name) {
    std::size_t n = std::wcslen(name);
    if (n > 0 && name[n - 1] == L':') name[n - 1] = L'\0';
}

bool copy_port_name(const wchar_t* name, wchar_t* out, std::size_t maxChars) {
    out[0] = L'\0';
    if (name == nullptr) return false;
    // One character more than fits may still be the colon that is dropped.
    std::size_t n = 0;
    while (name[n] != L'\0') {
        // With maxChars 31, 31 characters and a colon pass this test, while a 33rd character is
        // refused without reading on.
        if (n == maxChars + 1) return false;
        ++n;
    }
    if (n > 0 && name[n - 1] == L':') --n;
    if (n > maxChars) return false;
    std::wmemcpy(out, name, n);
    out[n] = L'\0';
    return true;
}

void device_namespace_path(const wchar_t* name, wchar_t* out, std::size_t cap) {
    static const wchar_t kPrefix[] = L"\\\\.\\";
    std::size_t n = 0;
    for (const wchar_t* p = kPrefix; *p && n + 1 < cap; ++p) out[n++] = *p;
    for (const wchar_t* p = name; *p && n + 1 < cap; ++p) out[n++] = *p;
    out[n] = L'\0';
}

bool fits(const char* text, std::size_t max) {
    // With max 3, "abc" passes on its terminator at text[3]; "abcd" fails there, and nothing
    // beyond is read.
    for (std::size_t i = 0; i <= max; ++i)
        if (text[i] == '\0') return true;
    return false;
}

namespace {

bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool is_device_path(const wchar_t* path) {
    // The order matters: a terminator fails its own test, so a short path is never read past its
    // end.
    if (!path || !is_slash(path[0]) || !is_slash(path[1]) || (path[2] != L'?' && path[2] != L'.') ||
        !is_slash(path[3]))
        return false;
    const wchar_t* rest = path + 4;
    if (rest[0] == L'\0' || is_slash(rest[0])) return false;
    if (is_letter(rest[0]) && rest[1] == L':') return false;
    // The character after UNC must end the part, so a device whose name merely starts with those
    // letters is still accepted.
    const bool unc = (rest[0] == L'U' || rest[0] == L'u') && (rest[1] == L'N' || rest[1] == L'n') &&
                     (rest[2] == L'C' || rest[2] == L'c') && (rest[3] == L'\0' || is_slash(rest[3]));
    if (unc) return false;
    // The system folds "." and ".." away in \\.\ names, so \\.\x\..\C:\f
    // would be a drive path after all.
    for (const wchar_t* part = rest; *part;) {
        const wchar_t* end = part;
        while (*end && !is_slash(*end)) ++end;
        const std::size_t n = static_cast<std::size_t>(end - part);
        // Only whole parts count: "..." passes, as does the empty part between two slashes.
        if ((n == 1 && part[0] == L'.') || (n == 2 && part[0] == L'.' && part[1] == L'.'))
            return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

}  // namespace posio
