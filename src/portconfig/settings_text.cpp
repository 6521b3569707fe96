/*
 * Parses a settings text into flagged changes without touching a DCB. Each stage sets its flags
 * only once its field has passed the checks, so an early return hands back what was accepted so
 * far.
 */
#include "portconfig/settings_text.h"

namespace posio {

namespace {

// Length of the field at text, or kSettingsFieldMax + 1 when it is longer;
// *comma tells whether a comma ends it.
std::size_t field_length(const wchar_t* text, bool* comma) {
    std::size_t n = 0;
    while (text[n] != L'\0' && text[n] != L',') {
        // Reached at the 260th character of a field, so an overlong text is not scanned to its
        // end.
        if (n == kSettingsFieldMax) {
            *comma = false;
            return kSettingsFieldMax + 1;
        }
        ++n;
    }
    *comma = text[n] == L',';
    return n;
}

}  // namespace

SerialTextSettings parse_serial_settings(const wchar_t* text) {
    SerialTextSettings out;
    if (text == nullptr) return out;

    bool comma = false;
    const std::size_t baudLen = field_length(text, &comma);
    if (!comma) return out;
    std::uint64_t baud = 0;
    for (std::size_t i = 0; i < baudLen && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        baud = baud * 10 + static_cast<std::uint64_t>(text[i] - L'0');
        // Testing after each digit keeps the 64-bit value from wrapping: it never exceeds
        // 4294967295 * 10 + 9.
        if (baud > UINT32_MAX) return out;
    }
    out.setBaud = true;
    out.baudRate = static_cast<std::uint32_t>(baud);

    // A comma is known to stand at text[baudLen], so this points at worst to the terminator.
    const wchar_t* parity = text + baudLen + 1;
    field_length(parity, &comma);
    if (!comma) return out;
    std::uint8_t code = 0;
    // Only the first character decides: "9600,even,8" gives code 2, as "9600,e,8" does.
    switch (parity[0]) {
        case L'n':
            out.setParityCheck = true;
            out.parityCheck = false;
            return out;
        case L'o': code = 1; break;
        case L'e': code = 2; break;
        case L'm': code = 3; break;
        case L's': code = 4; break;
        default: return out;  // upper case too: the text is case-sensitive
    }
    out.setParityCheck = true;
    out.parityCheck = true;
    out.setParity = true;
    out.parity = code;
    return out;
}

}  // namespace posio
