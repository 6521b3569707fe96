#include "netsearch/mac_text.h"

#include <cstring>

using posio::net::kMacTextChars;

namespace {

// The length of out when it is terminated within its buffer, else -1.
long text_length(const wchar_t* out) {
    for (std::size_t i = 0; i < kMacTextChars; ++i)
        if (out[i] == L'\0') return static_cast<long>(i);
    return -1;
}

// Appends text (count characters) to out when the result still fits the
// buffer with its terminator; a text that does not fit is left out whole.
void append(wchar_t* out, const wchar_t* text, std::size_t count) {
    const long len = text_length(out);
    if (len < 0 || static_cast<std::size_t>(len) + count + 1 > kMacTextChars) return;
    for (std::size_t i = 0; i < count; ++i) out[len + i] = text[i];
    out[len + count] = L'\0';
}

void hex_pair(unsigned char value, wchar_t* two) {
    static const wchar_t digits[] = L"0123456789abcdef";
    two[0] = digits[value >> 4];
    two[1] = digits[value & 0xF];
}

bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

extern "C" wchar_t* unsignedChar2WCHAR_10(unsigned char value, wchar_t* out) {
    if (!out) return out;
    wchar_t two[2];
    hex_pair(value, two);
    append(out, two, 2);
    return out;
}

extern "C" wchar_t* exchangeMAC(const unsigned char* mac, wchar_t* out) {
    if (!mac || !out) return out;
    // Built whole first, so that a buffer without room gets nothing rather
    // than a part of an address.
    wchar_t text[17];
    for (int i = 0; i < 6; ++i) {
        hex_pair(mac[i], text + 3 * i);
        if (i < 5) text[3 * i + 2] = L'-';
    }
    append(out, text, 17);
    return out;
}

extern "C" int IsMacAddrAllZero(const wchar_t* text) {
    if (!text) return 0;
    for (int i = 0; i < 12; ++i)
        if (text[i] != L'0') return 0;
    return 1;
}

long posio::net::choose_local_adapter(const std::vector<Adapter>& adapters) {
    long chosen = -1;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& a = adapters[i];
        const char* d = a.description ? a.description : "";
        if (a.type != kEthernetType || std::strstr(d, "VMware") || std::strstr(d, "Virtual")) continue;
        chosen = static_cast<long>(i);
        if (equal_nocase(a.firstIp ? a.firstIp : "", "0.0.0.0")) break;
    }
    return chosen;
}
