// The platform-free rules of the utility exports, natively under the
// sanitizers: character tests, hex digits, the exact byte copy, the bounded
// hex append, registry termination, and the Windows version table fed
// through its version source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/alloc.h"
#include "util/system_rules.h"
#include "util/text_rules.h"

using namespace posio::util;

namespace {

// s may be null. The three expectations are 0 or 1 and stand for all_visible, all_digits and
// is_integer_text, in that order.
struct TextCase {
    const char* s;
    int visible, digit, integer;
};

// Visible means the bytes 0x20 to 0x7E, so a space passes while a tab, 0x7F and bytes from 0x80 up
// fail. An integer is digits with at most one minus in front: "-0" passes, "-" and "+1" do not.
// The empty string passes the three tests and null fails them, so callers that need content must
// check for emptiness themselves.
TEST(TextRules, CharacterClassTable) {
    const TextCase cases[] = {
        {nullptr, 0, 0, 0},
        {"", 1, 1, 1},
        {"~", 1, 0, 0},
        {" !AZaz09", 1, 0, 0},
        {"a\tb", 0, 0, 0},
        {"\x7f", 0, 0, 0},
        {"caf\xe9", 0, 0, 0},
        {"\x80", 0, 0, 0},
        {"0123456789", 1, 1, 1},
        {"-", 1, 0, 0},
        {"-0", 1, 0, 1},
        {"-123", 1, 0, 1},
        {"--1", 1, 0, 0},
        {"+1", 1, 0, 0},
        {"1.5", 1, 0, 0},
        {"12-", 1, 0, 0},
        {" 1", 1, 0, 0},
        {"1e3", 1, 0, 0},
        {"\xd9\xa3", 0, 0, 0},  // Arabic-Indic three in UTF-8: not a digit byte
    };
    for (const auto& c : cases) {
        // The label treats null apart because a std::string cannot be built from a null pointer.
        std::string what = c.s ? std::string("\"") + c.s + "\"" : "null";
        EXPECT_EQ(all_visible(c.s), c.visible == 1) << what;
        EXPECT_EQ(all_digits(c.s), c.digit == 1) << what;
        EXPECT_EQ(is_integer_text(c.s), c.integer == 1) << what;
    }
}

// A character that is no hex digit gives 0, the same as '0', so the result alone does not show bad
// input. The rejected characters include the direct neighbours of the valid ranges, such as '/'
// and ':' around the decimal digits. 0xC6 and 0xE6 are 'F' and 'f' with the top bit set, which a
// function that masks or sign-extends its argument could accept.
TEST(TextRules, HexDigitValues) {
    const struct { char c; unsigned char v; } cases[] = {
        {'0', 0}, {'7', 7}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'g', 0}, {'G', 0}, {'/', 0}, {':', 0}, {'@', 0}, {'`', 0}, {' ', 0}, {'\0', 0},
        {static_cast<char>(0xC6), 0}, {static_cast<char>(0xE6), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.v) << int(c.c);
}

// Goes through the full range of 16-bit units; the counter is a wider type, so the loop ends after
// 0xFFFF. The two values checked by name afterwards are digits to Unicode-aware tests but must not
// count here.
TEST(TextRules, AsciiDigitUnitsOnly) {
    for (unsigned c = 0; c <= 0xFFFF; ++c)
        EXPECT_EQ(is_ascii_digit_unit(c), c >= 0x30 && c <= 0x39) << std::hex << c;
    EXPECT_FALSE(is_ascii_digit_unit(0x0663));
    EXPECT_FALSE(is_ascii_digit_unit(0xFF10));  // fullwidth zero
}

// copy_exact works by count alone: a zero byte in the source does not stop it, and no terminator
// is added. A count of 3 copies 'a', 'b' and the zero, and the x after them stays. Zero and
// negative counts copy nothing.
TEST(TextRules, CopyExactCopiesCountBytesWhateverTheyAre) {
    char dst[8];
    const struct { int count; const char* expect; } cases[] = {
        {0, "xxxxxxx"}, {-3, "xxxxxxx"}, {1, "axxxxxx"}, {3, "ab\0xxxx"}, {5, "ab\0c\0xx"},
    };
    for (const auto& c : cases) {
        // Seven x and their terminator fill the 8 bytes, so a byte written beyond the count shows
        // up.
        std::memcpy(dst, "xxxxxxx", 8);
        EXPECT_EQ(copy_exact(dst, "ab\0c\0d", c.count), dst);
        // memcmp over the whole buffer, since a string comparison would stop at the first embedded
        // zero.
        EXPECT_EQ(0, std::memcmp(dst, c.expect, 8)) << c.count;
    }
}

// The two digits go where the text ends, and the buffer pointer comes back as the result. A value
// below 0x10 keeps its leading zero: 0x0A gives "0a".
TEST(TextRules, HexAppendLowercaseHighFirst) {
    const struct { unsigned char v; const char16_t* after; } cases[] = {
        {0x0A, u"AB0a"}, {0xFF, u"ABff"}, {0x00, u"AB00"}, {0x9C, u"AB9c"}, {0x10, u"AB10"},
    };
    for (const auto& c : cases) {
        char16_t buf[kTextChars] = u"AB";
        EXPECT_EQ(append_hex_byte<char16_t>(buf, kTextChars, c.v), buf);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.after)) << int(c.v);
    }
    // A null buffer is accepted and handed back as null.
    EXPECT_EQ(append_hex_byte<char16_t>(nullptr, kTextChars, 1), nullptr);
}

// The buffer is exactly 260 units here: anything written past it is caught
// by the address sanitizer.
TEST(TextRules, HexAppendStaysWithinItsBuffer) {
    // The last unit, index 259, is kept for the terminator. From length 257 both digits fit at 257
    // and 258; from 258 only the high digit fits; from 259 none does, and the text stays as it
    // was.
    const struct { std::size_t len; std::size_t after; } cases[] = {
        {256, 258}, {257, 259}, {258, 259}, {259, 259},
    };
    for (const auto& c : cases) {
        // The x filling means that a terminator not written lets the count below run on to the end
        // of the buffer.
        std::vector<char16_t> buf(kTextChars, u'x');
        buf[c.len] = 0;
        append_hex_byte<char16_t>(buf.data(), kTextChars, 0xAB);
        std::size_t len = 0;
        while (len < kTextChars && buf[len]) ++len;
        EXPECT_EQ(len, c.after) << c.len;
        // The high digit replaces the old terminator, also when the low one no longer fits.
        if (c.after > c.len) EXPECT_EQ(buf[c.len], u'a');
    }
    // No terminator within 260: nothing is touched.
    std::vector<char16_t> full(kTextChars, u'x');
    append_hex_byte<char16_t>(full.data(), kTextChars, 0xAB);
    EXPECT_EQ(std::u16string(full.begin(), full.end()), std::u16string(kTextChars, u'x'));
}

// bytes is the size in bytes as the registry reports it, two per unit. The terminator belongs
// right after the delivered data, but no later than index 259. An odd count rounds up: 3 bytes
// reach into the second unit, so the end is at 2. A count above the buffer size must not move the
// write outside it.
TEST(TextRules, DeliveredRegistryDataEndsTerminated) {
    const struct { const char* what; std::size_t fill; std::size_t bytes; std::size_t nul_at; } cases[] = {
        {"string with terminator", 3, 6, 2},   // "ab\0": left alone
        {"string without terminator", 2, 4, 2},
        {"empty string", 0, 0, 0},
        {"odd byte count", 2, 3, 2},
        {"fills the buffer", kTextChars, kTextChars * 2, kTextChars - 1},
        {"longer than the buffer", kTextChars, kTextChars * 2 + 10, kTextChars - 1},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> buf(kTextChars, u'z');
        // Gives the letters a to t, never zero and never the z of the filling, so the first zero
        // found is the terminator.
        for (std::size_t i = 0; i < c.fill; ++i) buf[i] = u'a' + (i % 20);
        // Only the first row has three units; this makes its last one the stored terminator.
        if (c.fill == 3) buf[2] = 0;
        terminate_delivered(buf.data(), kTextChars, c.bytes);
        std::size_t len = 0;
        while (len < kTextChars && buf[len]) ++len;
        EXPECT_EQ(len, c.nul_at) << c.what;
    }
}

TEST(Alloc, ZeroFilledArraysAndNullRelease) {
    wchar_t* w = alloc_array<wchar_t>(7);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w[i], 0);
    release_array(w);
    release_array(nullptr);
    // The element count fits a size_t, but its product with the element size does not; the answer
    // must be null, not a block of the wrapped size.
    EXPECT_EQ(alloc_array<int>(static_cast<std::size_t>(-1) / 2), nullptr);  // size overflows
}

// ---- the version table ----------------------------------------------------

// Version records as a test gives them; counts what the table asks for.
class RecordSource : public OsVersionSource {
public:
    OsVersionRecord rec{};
    std::uint32_t major = 0;
    int r2 = 0;
    // Let a test see which of the costlier questions os_name_for asked, and how often.
    int major_asked = 0, r2_asked = 0;
    // Always succeeds; a failing query is not covered by this source.
    bool read(OsVersionRecord* out) override {
        *out = rec;
        return true;
    }
    std::uint32_t true_major() override {
        ++major_asked;
        return major;
    }
    int server_r2() override {
        ++r2_asked;
        return r2;
    }
};

// The first five fields form the version record; true_major and r2 are what the source answers if
// it is asked.
struct VersionRow {
    std::uint32_t major, minor, platform;
    std::uint8_t product;
    std::uint16_t arch;
    std::uint32_t true_major;
    int r2;
    const char* name;  // null: the row gives no name
};

// Product 1 is a workstation, 2 a domain controller, 3 a server; architecture 9 is x64. Two kinds
// of "no match" differ: an unlisted combination under major 4, 5 or 6 gives null, while another
// major, such as 10 or 3, gives the text "Unknow OS". For 6.2 on a workstation the true major
// decides: 10 gives Windows 10, 0 or 6 gives Windows 8.
TEST(VersionTable, RowByRow) {
    const VersionRow rows[] = {
        {4, 0, 2, 1, 0, 0, 0, "Microsoft Windows NT 4.0"},
        {4, 0, 1, 0, 0, 0, 0, "Microsoft Windows 95"},
        {4, 0, 0, 0, 0, 0, 0, nullptr},
        {4, 0, 3, 0, 0, 0, 0, nullptr},
        {4, 10, 1, 0, 0, 0, 0, "Microsoft Windows 98"},
        {4, 90, 1, 0, 0, 0, 0, "Microsoft Windows Me"},
        {4, 1, 1, 0, 0, 0, 0, nullptr},
        {5, 0, 2, 1, 0, 0, 0, "Microsoft Windows 2000"},
        {5, 1, 2, 1, 0, 0, 0, "Microsoft Windows XP"},
        {5, 2, 2, 1, 9, 0, 0, "Microsoft Windows XP Professional x64 Edition"},
        {5, 2, 2, 1, 0, 0, 0, "Microsoft Windows Server 2003"},   // x86 workstation
        {5, 2, 2, 3, 9, 0, 0, "Microsoft Windows Server 2003"},   // x64 server
        {5, 2, 2, 3, 0, 0, 1, "Microsoft Windows Server 2003 R2"},
        {5, 2, 2, 1, 6, 0, 1, "Microsoft Windows Server 2003 R2"},  // Itanium is not x64
        {5, 3, 2, 1, 0, 0, 0, nullptr},
        {6, 0, 2, 1, 0, 0, 0, "Microsoft Windows Vista"},
        {6, 0, 2, 3, 0, 0, 0, "Microsoft Windows Server 2008"},
        {6, 0, 2, 2, 0, 0, 0, "Microsoft Windows Server 2008"},  // domain controller
        {6, 1, 2, 1, 9, 0, 0, "Microsoft Windows 7"},
        {6, 1, 2, 3, 0, 0, 0, "Microsoft Windows Server 2008 R2"},
        {6, 2, 2, 1, 9, 10, 0, "Microsoft Windows 10"},
        {6, 2, 2, 1, 0, 6, 0, "Microsoft Windows 8"},
        {6, 2, 2, 1, 0, 0, 0, "Microsoft Windows 8"},  // ntdll unavailable
        {6, 2, 2, 1, 0, 11, 0, "Microsoft Windows 8"},
        {6, 2, 2, 3, 0, 10, 0, "Microsoft Windows Server 2008 R2"},
        {6, 3, 2, 1, 0, 6, 0, nullptr},
        {6, 4, 2, 1, 0, 10, 0, nullptr},
        {10, 0, 2, 1, 9, 10, 0, "Unknow OS"},
        {3, 51, 2, 1, 0, 0, 0, "Unknow OS"},
        {0, 0, 0, 0, 0, 0, 0, "Unknow OS"},
    };
    for (const auto& r : rows) {
        RecordSource src;
        // Aggregate order: major, minor, platform, product, architecture.
        src.rec = {r.major, r.minor, r.platform, r.product, r.arch};
        src.major = r.true_major;
        src.r2 = r.r2;
        const char* got = os_name_for(src.rec, src);
        std::string row = std::to_string(r.major) + "." + std::to_string(r.minor) + " platform " +
                          std::to_string(r.platform) + " product " + std::to_string(r.product) +
                          " arch " + std::to_string(r.arch);
        if (r.name)
            EXPECT_STREQ(got, r.name) << row;
        else
            EXPECT_EQ(got, nullptr) << row;
    }
}

// Pins down when the source is consulted: the true major once for a 6.2 workstation, the R2
// question once for a 5.2 server. The other rows, 6.2 server and 10.0 among them, must be settled
// from the record alone.
TEST(VersionTable, AsksForTrueMajorAndR2OnlyWhereNeeded) {
    const struct { std::uint32_t major, minor; std::uint8_t product; int major_asked, r2_asked; } cases[] = {
        {6, 2, 1, 1, 0}, {6, 2, 3, 0, 0}, {6, 1, 1, 0, 0}, {5, 2, 3, 0, 1}, {10, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        RecordSource src;
        src.rec = {c.major, c.minor, 2, c.product, 0};
        // The returned name is ignored; only the counters matter here.
        os_name_for(src.rec, src);
        EXPECT_EQ(src.major_asked, c.major_asked) << c.major << "." << c.minor;
        EXPECT_EQ(src.r2_asked, c.r2_asked) << c.major << "." << c.minor;
    }
}

// Of these values only 6 and 9 give 64. The rest, the out-of-range 0xFFFF included, fall back to
// 32, so the function has no error result.
TEST(SystemRules, BitsByArchitecture) {
    const struct { unsigned arch; int bits; } cases[] = {
        {0, 32}, {5, 32}, {6, 64}, {9, 64}, {12, 32}, {0xFFFF, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(bits_for_architecture(c.arch), c.bits) << c.arch;
}

// The whole identifier has to match. 0x0404, 0x0C04, 0x1004 and 0x0004 share the low ten bits, the
// primary language, with 0x0804, so a test of the primary language alone would accept them too.
TEST(SystemRules, OnlyPrcChineseCounts) {
    const struct { unsigned lang; bool prc; } cases[] = {
        {0x0804, true}, {0x0409, false}, {0x0404, false}, {0x1004, false}, {0x0C04, false}, {0x0004, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_prc_language(c.lang), c.prc) << std::hex << c.lang;
}

}  // namespace
