#include <gtest/gtest.h>

#include <string>

#include "link/port_name.h"

TEST(StripTrailingColon, RemovesExactlyOneColon) {
    struct Case {
        std::wstring in, out;
    } cases[] = {{L"COM1:", L"COM1"}, {L"COM1", L"COM1"}, {L"LPT1::", L"LPT1:"},
                 {L":", L""},         {L"", L""},         {L"C:OM", L"C:OM"}};
    for (auto& c : cases) {
        std::wstring buf = c.in;
        // The function edits a terminated string in place. The added NUL also makes &buf[0] a real
        // character for the empty case.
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
    // 32 characters with the colon, 31 without: the colon must go before the length is judged.
    EXPECT_TRUE(posio::copy_port_name((fits31 + L":").c_str(), out));
    EXPECT_EQ(std::wstring(out), fits31);
    EXPECT_FALSE(posio::copy_port_name(long32.c_str(), out));
    // out still held the previous name, so this shows that a refusal empties it.
    EXPECT_EQ(out[0], L'\0');
}

TEST(IsDevicePath, TakesDevicesAndRefusesFilesAndDisks) {
    struct Case {
        const wchar_t* path;
        bool device;
    } cases[] = {
        {L"\\\\?\\usb#vid_1234&pid_5678#ser1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", true},
        {L"\\\\.\\pipe\\usbprn_vid_1234&pid_5678", true},
        {L"//./pipe/x", true},
        {L"\\\\.\\COM3", true},
        {L"\\\\?\\unc_like_name", true},
        {L"A", false},
        {L"%s%n%s", false},
        {L"\u6253\u5370\u673a", false},  // a code-page-936 name, widened
        {L"", false},
        {L"usb#vid_1234&pid_5678", false},
        {L"C:\\receipt.bin", false},
        {L"\\\\server\\share\\f", false},
        {L"\\\\?\\C:\\receipt.bin", false},
        {L"\\\\.\\C:", false},
        {L"\\\\?\\UNC\\server\\share", false},
        {L"\\\\?\\unc/server/share", false},
        {L"\\\\.\\pipe\\..\\..\\C:\\f", false},
        {L"\\\\.\\.\\C:", false},
        {L"\\\\.\\", false},
        {L"\\\\.\\\\x", false},
        {L"\\\\*\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(posio::is_device_path(c.path), c.device) << c.path;
    EXPECT_FALSE(posio::is_device_path(nullptr));
}
