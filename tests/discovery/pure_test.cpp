// The platform-free rules of discovery, natively under the sanitizers: the
// table of supported models, path matching, the ID strings, port names from
// friendly names, the port-name tests and the packing of host lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery/host_list.h"
#include "discovery/port_rules.h"
#include "discovery/usb_ids.h"

using namespace posio;

TEST(UsbIdTable, HoldsThirtyTwoDistinctUpperCasePairsOfSeventeenVendors) {
    std::set<std::wstring> pairs, vendors;
    std::map<std::wstring, int> perVendor;
    for (const UsbIdEntry& e : usbIdTable) {
        const std::wstring vid = e.vidString, pid = e.pidString;
        ASSERT_EQ(vid.size(), 8u);
        ASSERT_EQ(pid.size(), 8u);
        EXPECT_EQ(vid.substr(0, 4), L"VID_");
        EXPECT_EQ(pid.substr(0, 4), L"PID_");
        for (const std::wstring& s : {vid.substr(4), pid.substr(4)})
            for (wchar_t c : s) EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << int(c);
        pairs.insert(vid + pid);
        ++perVendor[vid];
    }
    EXPECT_EQ(pairs.size(), kUsbIdCount);
    EXPECT_EQ(perVendor.size(), 17u);
    int largest = 0;
    for (const auto& v : perVendor) largest = std::max(largest, v.second);
    EXPECT_EQ(largest, 14);
}

TEST(UsbPaths, MatchOnlyWholePairsInAnyCaseOfAsciiLetters) {
    const struct {
        const wchar_t* path;
        int expected;
    } cases[] = {
        {L"\\\\?\\usb#vid_2d84&pid_800a#5&1f2e&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", 1},
        {L"\\\\?\\USB#PID_800A&VID_2D84#x", 1},         // either order
        {L"\\\\?\\usb#vid_3b1c&pid_5801#x", 1},         // a product two vendors share
        {L"\\\\?\\usb#vid_1a7e&pid_5801#x", 0},         // vendor of one entry, product of another
        {L"\\\\?\\usb#vid_2d84&pid_0101#x", 0},         // likewise, the other way round
        {L"\\\\?\\usb#vid_2d84#x", 0},                  // vendor alone
        {L"\\\\?\\usb#v\u00edd_2d84&pid_800a#x", 0},    // only ASCII letters fold
        {L"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(path_matches_table(c.path), c.expected) << c.path;
    EXPECT_EQ(path_matches_table(nullptr), 0);

    std::wstring tooLong = L"\\\\?\\usb#vid_2d84&pid_800a#";
    tooLong.resize(kPathBufferChars, L'x');
    EXPECT_EQ(path_matches_table(tooLong.c_str()), 0);
    tooLong.resize(kPathBufferChars - 1);
    EXPECT_EQ(path_matches_table(tooLong.c_str()), 1);
}

TEST(UsbPaths, UpperCaseCopyFoldsAsciiOnlyAndRefusesWhatDoesNotFit) {
    wchar_t out[kPathBufferChars];
    ASSERT_TRUE(wcharToUpper(L"ab\u00e9z{}", out));
    EXPECT_EQ(std::wstring(out), L"AB\u00e9Z{}");
    std::wstring full(kPathBufferChars - 1, L'a');
    ASSERT_TRUE(wcharToUpper(full.c_str(), out));
    EXPECT_EQ(std::wstring(out), std::wstring(kPathBufferChars - 1, L'A'));
    full += L'a';
    EXPECT_FALSE(wcharToUpper(full.c_str(), out));
    EXPECT_EQ(out[0], L'\0');
}

TEST(UsbPaths, IdStringsAreUpperHexOfAtLeastFourDigits) {
    const struct {
        const wchar_t* prefix;
        unsigned value;
        const wchar_t* expected;
    } cases[] = {
        {L"PID_", 1, L"PID_0001"},          {L"PID_", 0, L"PID_0000"},
        {L"PID_", 0xabc, L"PID_0ABC"},      {L"PID_", 0x12345, L"PID_12345"},
        {L"VID_", 0xFFFFFFFFu, L"VID_FFFFFFFF"}, {L"VID_", 0x2d84, L"VID_2D84"},
    };
    for (const auto& c : cases) {
        wchar_t out[kUsbIdChars];
        format_usb_id(c.prefix, c.value, out);
        EXPECT_EQ(std::wstring(out), c.expected);
    }
    EXPECT_EQ(path_has_ids(L"\\\\?\\usb#vid_ffffffff&pid_12345#s", L"PID_12345", L"VID_FFFFFFFF"), 1);
    EXPECT_EQ(path_has_ids(L"\\\\?\\usb#vid_ffff&pid_12345#s", L"PID_12345", L"VID_FFFFFFFF"), 0);
}

TEST(PortNames, FromFriendlyNames) {
    const struct {
        const wchar_t* friendly;
        const wchar_t* expected;  // nullptr: no port name
    } cases[] = {
        {L"Communications Port (COM1)", L"COM1"},
        {L"USB Serial (COM3->COM4)", L"COM4"},
        {L"Odd port (COM)", L"COM"},
        {L"Bridge COM12 adapter", L"COM12"},
        {L"lowercase (com7)", L"com7"},
        {L"COM2 mixed (com9)", L"COM2"},     // lowercase serves only without COM
        {L"COMx (COM10)", L"COM10"},
        {L"Modem", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        wchar_t out[kSerInfoChars];
        EXPECT_EQ(port_name_from_friendly_name(c.friendly, out), c.expected != nullptr) << c.friendly;
        EXPECT_EQ(std::wstring(out), c.expected ? c.expected : L"") << c.friendly;
    }
    // Digits are bounded by the field.
    std::wstring many = L"COM" + std::wstring(400, L'7');
    wchar_t out[kSerInfoChars];
    ASSERT_TRUE(port_name_from_friendly_name(many.c_str(), out));
    EXPECT_EQ(std::wcslen(out), kSerInfoChars - 1);
}

TEST(PortNames, ComAndLptTests) {
    const struct {
        const wchar_t* name;
        int com, lpt;
    } cases[] = {
        {L"COM1:", 1, 0}, {L"com3:", 1, 0}, {L"COM1", 0, 0},  {L"COMX:", 1, 0}, {L"COM:", 1, 0},
        {L"", 0, 0},      {L"LPT1:", 0, 1}, {L"LPT1", 0, 0},  {L"lpt2:", 0, 1}, {L"CO:", 0, 0},
        {L"FILE:", 0, 0}, {L":", 0, 0},     {L"COM10:", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_port_prefix_and_colon(c.name, L"COM"), c.com) << c.name;
        EXPECT_EQ(has_port_prefix_and_colon(c.name, L"LPT"), c.lpt) << c.name;
    }
    EXPECT_EQ(has_port_prefix_and_colon(nullptr, L"COM"), 0);
}

TEST(HostLists, PackNamesNulSeparatedAndNeverPassTheCapacity) {
    std::vector<char> buf(16 + 4, '#');  // 4 guard bytes after a capacity of 16
    HostList list(buf.data(), 16);
    EXPECT_TRUE(list.add("COM3:", 5));
    EXPECT_TRUE(list.add("", 0));        // passed over, not counted
    EXPECT_TRUE(list.add("COM1:", 5));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.used(), 12u);
    EXPECT_FALSE(list.add("LPT1:", 5));  // 12 + 5 + NUL > 16
    EXPECT_FALSE(list.add("A", 1));      // a full list takes nothing more
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(std::string(buf.data(), 12), std::string("COM3:\0COM1:\0", 12));
    EXPECT_EQ(std::string(buf.data() + 12, 8), "########");

    // A name that ends exactly at the capacity with its NUL fits.
    std::vector<char> exact(8, '#');
    HostList e(exact.data(), 8);
    EXPECT_TRUE(e.add("1234567", 7));
    EXPECT_EQ(exact[7], '\0');
}

// After earlier names: one that fills the room left with its NUL fits,
// one byte longer is refused. The buffers are exactly the capacity, so a
// byte written past it is an overflow the sanitizer reports.
TEST(HostLists, TheEdgeOfTheRoomLeftAfterEarlierNames) {
    for (size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        std::vector<char> buf(12, '#');
        HostList list(buf.data(), buf.size());
        ASSERT_TRUE(list.add("ab", 2));  // 3 used, 9 left
        const std::string last(8 + extra, 'x');
        EXPECT_EQ(list.add(last.data(), last.size()), extra == 0);
        if (extra == 0) {
            EXPECT_EQ(std::string(buf.data(), buf.size()), std::string("ab\0xxxxxxxx\0", 12));
            EXPECT_EQ(list.used(), 12u);
        } else {
            EXPECT_EQ(std::string(buf.data() + 3, 9), std::string(9, '#')) << "nothing of a name that does not fit";
            EXPECT_EQ(list.count(), 1);
        }
    }
    for (size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        std::vector<wchar_t> buf(10, L'#');
        WidePathList list(buf.data(), buf.size());
        ASSERT_TRUE(list.add(L"abcd", 4));  // 5 used, 5 left
        const std::wstring last(4 + extra, L'y');
        EXPECT_EQ(list.add(last.data(), last.size()), extra == 0);
        EXPECT_EQ(buf[9], extra == 0 ? L'\0' : L'#');
    }
}

TEST(HostLists, WidePathListPutsEachPathRightAfterThePreviousTerminator) {
    std::vector<wchar_t> buf(12, L'#');
    WidePathList list(buf.data(), 10);
    EXPECT_TRUE(list.add(L"ab", 2));
    EXPECT_TRUE(list.add(L"cdef", 4));
    EXPECT_FALSE(list.add(L"ghi", 3));  // 8 used: "ghi" and NUL would pass 10
    EXPECT_FALSE(list.add(L"g", 1));    // and a full list takes nothing more
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(std::wstring(buf.data(), 8), std::wstring(L"ab\0cdef\0", 8));
    EXPECT_EQ(buf[8], L'#');
}
