#include "portconfig/port_name.h"

namespace posio {

bool copy_port_name(const wchar_t* name, wchar_t* out, std::size_t maxChars) {
    out[0] = L'\0';
    if (name == nullptr) return false;
    // One character more than fits may still be the colon that is dropped.
    std::size_t n = 0;
    while (name[n] != L'\0') {
        if (n == maxChars + 1) return false;
        ++n;
    }
    if (n > 0 && name[n - 1] == L':') --n;
    if (n > maxChars) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = name[i];
    out[n] = L'\0';
    return true;
}

}  // namespace posio
