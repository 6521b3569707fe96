// The settings text of setDCB ("9600,n,8,1"), read without the OS so that
// it can be fuzzed and checked under the sanitizers natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posio {

// The longest field that the text may carry. Longer fields are refused
// rather than cut, because a cut baud rate is a different baud rate.
constexpr std::size_t kSettingsFieldMax = 259;

// What to change in a DCB; everything not flagged stays as it was.
struct SerialTextSettings {
    bool setBaud = false;
    std::uint32_t baudRate = 0;

    bool setParityCheck = false;  // fParity gets parityCheck
    bool parityCheck = false;
    bool setParity = false;       // Parity gets parity ("n" leaves it alone)
    std::uint8_t parity = 0;      // 1 odd, 2 even, 3 mark, 4 space
};

// Reads "<baud>,<parity letter>,..." from a NUL-terminated text. A field
// counts only when a comma follows it, so "9600" changes nothing and
// "9600,e" changes only the baud rate. The baud field is its leading
// decimal digits (none gives 0). Reading stops, keeping what came before,
// at a field longer than kSettingsFieldMax or a baud rate beyond 32 bits.
// Fields after the second are not looked at. NULL reads as empty.
SerialTextSettings parse_serial_settings(const wchar_t* text);

}  // namespace posio
