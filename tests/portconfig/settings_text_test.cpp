// The settings text and port-name rules, natively under the sanitizers.
#include <gtest/gtest.h>

#include <string>

#include "link/port_name.h"
#include "portconfig/settings_text.h"
#include "settings_cases.h"

TEST(SettingsText, Table) {
    for (const auto& c : cases::settings_cases()) {
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 40) + L"..." : c.text);
        // An exact-size copy, so that a read past the terminator is caught.
        std::wstring copy = c.text;
        const auto s = posio::parse_serial_settings(copy.c_str());
        EXPECT_EQ(s.setBaud, c.setBaud);
        // The rate is compared only when one is set, because 0 is a real result: "," expects
        // setBaud with rate 0.
        if (c.setBaud) EXPECT_EQ(s.baudRate, c.baud);
        // The row's one parity number predicts three flags: kKeep expects setParityCheck and
        // setParity false, "9600,n,8,1" (kCheckOff) expects setParityCheck alone with parityCheck
        // false, and 1 to 4 expect all three true.
        EXPECT_EQ(s.setParityCheck, c.parity != cases::kKeep);
        if (c.parity != cases::kKeep) EXPECT_EQ(s.parityCheck, c.parity > 0);
        EXPECT_EQ(s.setParity, c.parity > 0);
        if (c.parity > 0) EXPECT_EQ(s.parity, c.parity);
    }
}

TEST(SettingsText, NullChangesNothing) {
    const auto s = posio::parse_serial_settings(nullptr);
    EXPECT_FALSE(s.setBaud || s.setParityCheck || s.setParity);
}

TEST(PortNameCopy, RefusesWhatDoesNotFitInsteadOfCutting) {
    // One trailing colon is dropped before the length counts: 27 letters plus ":" fit, while "::"
    // leaves 28 characters and is refused.
    const std::wstring n27(27, L'A'), n28(28, L'A');
    struct Case {
        std::wstring in;
        bool ok;
        std::wstring out;
    } table[] = {
        {L"COM1:", true, L"COM1"},  {L"COM1", true, L"COM1"},     {L"LPT1::", true, L"LPT1:"},
        {L":", true, L""},          {L"", true, L""},             {n27, true, n27},
        {n27 + L":", true, n27},    {n28, false, L""},            {n28 + L":", false, L""},
        {n27 + L"::", false, L""},  {std::wstring(4000, L'B'), false, L""},
    };
    for (const auto& c : table) {
        // With limit 27 the terminator may land at index 27 at the latest, so index 28 must keep
        // its '#'.
        wchar_t out[28 + 4];
        std::fill(std::begin(out), std::end(out), L'#');
        EXPECT_EQ(posio::copy_port_name(c.in.c_str(), out, 27), c.ok) << c.in.size();
        // A refused name must still leave an empty string.
        EXPECT_EQ(std::wstring(out), c.out) << c.in.size();
        EXPECT_EQ(out[28], L'#') << "wrote past the buffer";
    }
    // Starts non-empty, so the check of out[0] proves that null input clears the buffer.
    wchar_t out[4] = L"xyz";
    EXPECT_FALSE(posio::copy_port_name(nullptr, out, 3));
    EXPECT_EQ(out[0], L'\0');
}
