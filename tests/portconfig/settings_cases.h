// Settings texts of setDCB and what each must change, shared by the native
// parser test and the test of setDCB on a real DCB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cases {

// parity: kKeep leaves fParity and Parity alone, kCheckOff clears fParity
// only, 1 to 4 set fParity and that Parity code.
constexpr int kKeep = -2;
constexpr int kCheckOff = -1;

struct SettingsCase {
    std::wstring text;
    bool setBaud;
    std::uint32_t baud;
    int parity;
};

inline std::vector<SettingsCase> settings_cases() {
    const std::wstring longest(259, L'7');   // too many digits for 32 bits
    const std::wstring letters259(259, L'x');
    const std::wstring letters260(260, L'x');
    return {
        {L"9600,n,8,1", true, 9600, kCheckOff},
        {L"19200,o,8,1", true, 19200, 1},
        {L"9600,e,7,2", true, 9600, 2},
        {L"2400,m,8,1", true, 2400, 3},
        {L"4800,s,8,1", true, 4800, 4},
        {L"9600,N,8,1", true, 9600, kKeep},
        {L"9600,E,8,1", true, 9600, kKeep},
        {L"9600,O,8,1", true, 9600, kKeep},
        {L"9600,M,8,1", true, 9600, kKeep},
        {L"9600,S,8,1", true, 9600, kKeep},
        {L"9600,x,8,1", true, 9600, kKeep},
        {L"9600,even,8", true, 9600, 2},     // only the first letter counts
        {L"9600,,8,1", true, 9600, kKeep},
        {L"9600", false, 0, kKeep},          // no comma: nothing
        {L"9600,e", true, 9600, kKeep},      // parity without a comma after it
        {L"9600,e,", true, 9600, 2},
        {L"", false, 0, kKeep},
        {L",", true, 0, kKeep},
        {L",n,", true, 0, kCheckOff},
        {L"abc,e,8", true, 0, 2},            // no digits gives 0
        {L"12ab,o,8", true, 12, 1},
        {L" 9600,n,8", true, 0, kCheckOff},  // digits must lead
        {L"4294967295,s,", true, 4294967295u, 4},
        {L"4294967296,s,", false, 0, kKeep}, // beyond 32 bits: refused
        {longest + L",n,", false, 0, kKeep},
        {letters259 + L",n,", true, 0, kCheckOff},
        {letters260 + L",n,", false, 0, kKeep},        // field too long
        {L"9600," + letters259 + L",", true, 9600, kKeep},
        {L"9600,n" + letters259 + L",", true, 9600, kKeep},  // 260 characters
        {L"9600,o" + std::wstring(258, L'x') + L",", true, 9600, 1},
    };
}

}  // namespace cases
