#include "connection/port_name.h"

#include <cwchar>

namespace posio {

void strip_trailing_colon(wchar_t* name) {
    std::size_t n = std::wcslen(name);
    if (n > 0 && name[n - 1] == L':') name[n - 1] = L'\0';
}

bool fits(const char* text, std::size_t max) {
    for (std::size_t i = 0; i <= max; ++i)
        if (text[i] == '\0') return true;
    return false;
}

}  // namespace posio
