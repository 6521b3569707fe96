#include <gtest/gtest.h>

#include <string>

#include "connection/port_name.h"

TEST(StripTrailingColon, RemovesExactlyOneColon) {
    struct Case {
        std::wstring in, out;
    } cases[] = {{L"COM1:", L"COM1"}, {L"COM1", L"COM1"}, {L"LPT1::", L"LPT1:"},
                 {L":", L""},         {L"", L""},         {L"C:OM", L"C:OM"}};
    for (auto& c : cases) {
        std::wstring buf = c.in;
        buf.push_back(L'\0');
        posio::strip_trailing_colon(&buf[0]);
        EXPECT_EQ(std::wstring(buf.c_str()), c.out);
    }
}

TEST(Fits, CountsBytesBeforeTheTerminator) {
    std::string s63(63, '1'), s64(64, '1');
    EXPECT_TRUE(posio::fits(s63.c_str(), 63));
    EXPECT_FALSE(posio::fits(s64.c_str(), 63));
    EXPECT_TRUE(posio::fits("", 0));
}

TEST(CopyPortName, DropsOneColonAndRefusesWhatDoesNotFit) {
    wchar_t out[posio::kPortNameChars];
    EXPECT_TRUE(posio::copy_port_name(L"COM3:", out));
    EXPECT_EQ(std::wstring(out), L"COM3");
    const std::wstring fits31(31, L'X'), long32(32, L'X');
    EXPECT_TRUE(posio::copy_port_name((fits31 + L":").c_str(), out));
    EXPECT_EQ(std::wstring(out), fits31);
    EXPECT_FALSE(posio::copy_port_name(long32.c_str(), out));
    EXPECT_EQ(out[0], L'\0');
}
