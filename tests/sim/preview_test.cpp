// The preview, checked by its properties: every barcode and 2-D code in it
// reads back to its data with Debian's readers (zbarimg, ZXingReader), a
// picture's dots are the raster sent, text sits in the character grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "preview.h"
#include "render.h"

namespace {

// Renders print jobs to a canvas and checks the dots themselves or what outside reader programs
// find in them. Small builders put together the command bytes, and draw() decodes and renders them
// with a symbol encoder. For symbols the canvas is written as a PNG and read back by a
// command-line tool; for pictures and text, single dots or the box around the ink are compared
// with computed positions. Canvas positions include the margin and top offset from the render
// options, so each check adds them.
std::string b(const char* s, size_t n) { return std::string(s, n); }
#define B(lit) b(lit, sizeof(lit) - 1)

sim::Decoder decode(const std::string& job) {
    sim::Decoder d;
    d.feed(reinterpret_cast<const uint8_t*>(job.data()), job.size());
    d.finish();
    return d;
}

sim::Canvas draw(const std::string& job, sim::RenderReport* report = nullptr) {
    sim::RenderOptions o;
    // Without an encoder the symbols would come out as outlines, which no reader could read.
    o.encoder = sim::symbol_encoder();
    return sim::render(decode(job), o, report);
}

// Returns what the command writes to standard output. A command that cannot be started gives an
// empty string, and the exit status is not looked at.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// command -v prints something only when the tool is found, so any output means it is there.
bool have(const char* tool) { return run(std::string("command -v ") + tool).size() > 0; }

// What a reader finds in the job's preview.
std::string read_back(const std::string& job, bool zbar, const std::string& name) {
    sim::RenderReport report;
    const auto png = sim::encode_png(draw(job, &report));
    // A note would mean that something was not drawn as asked, so it fails the test before any
    // reader runs.
    EXPECT_TRUE(report.notes.empty()) << name << ": " << (report.notes.empty() ? "" : report.notes[0]);
    const std::string path = std::string(POSIO_TEST_TMP) + "/" + name + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "(cannot write " + path + ")";
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    if (zbar) {
        // --raw leaves out the symbology name, so only the data and a line end, stripped below,
        // remain.
        std::string out = run("zbarimg -q --raw '" + path + "'");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    const std::string out = run("ZXingReader '" + path + "'");
    const size_t at = out.find("Text:");
    if (at == std::string::npos) return "(nothing read)";
    // Takes the text between the first two double quotes after the label, so test data must not
    // contain one.
    const size_t open = out.find('"', at), close = out.find('"', open + 1);
    return out.substr(open + 1, close - open - 1);
}

// Sets the module size and error level, stores the data and prints it. The stored length covers
// three parameter bytes as well, low byte first: 16 characters give 19, sent as 0x13 0x00.
std::string qr(const std::string& data, char module, char level) {
    const size_t n = data.size() + 3;
    return B("\x1b" "a\x01\x1d(k\x03\x00\x31\x43") + module + B("\x1d(k\x03\x00\x31\x45") + level + B("\x1d(k") +
           char(n & 0xFF) + char(n >> 8) + B("\x31\x50\x30") + data + B("\x1d(k\x03\x00\x31\x51\x30");
}

// Like qr(), but cn picks the kind of symbol, such as 0x30 for PDF417, and must match the one used
// in the settings.
std::string code(char cn, const std::string& settings, const std::string& data) {
    const size_t n = data.size() + 3;
    return B("\x1b" "a\x01") + settings + B("\x1d(k") + char(n & 0xFF) + char(n >> 8) + cn + B("\x50\x30") + data +
           B("\x1d(k\x03\x00") + cn + B("\x51\x30");
}

// Uses the GS k form with a length byte, so the data can be at most 255 bytes long.
std::string bar(char m, const std::string& data) {
    return B("\x1b" "a\x01\x1dw\x02\x1dh\x50\x1dk") + m + char(data.size()) + data;
}

TEST(Preview, EverySymbolReadsBackToItsData) {
    if (!have("zbarimg") || !have("ZXingReader")) {
        // scripts/setup.sh installs them: under the harness they must be there.
        const char* harness = std::getenv("POSIO_HARNESS");
        if (harness && *harness) FAIL() << "zbar-tools and zxing-cpp-tools are missing";
        GTEST_SKIP() << "zbar-tools and zxing-cpp-tools are needed";
    }
    struct Case {
        const char* name;
        std::string job;
        bool zbar;
        // What the reader prints, which can differ from what was sent: EAN13 gets 12 digits and
        // reads back with the check digit 7 added. In the code128-c case each byte is a digit
        // pair, so 0x0c 0x22 reads as 1234.
        const char* want;
    } cases[] = {
        {"qr", qr("https://example.com/receipt/42", 6, 0x31), true, "https://example.com/receipt/42"},
        {"qr-h", qr("posio QR level H", 4, 0x33), true, "posio QR level H"},
        {"code128", bar(73, "{BPOSIO-128"), true, "POSIO-128"},
        {"code128-c", bar(73, B("{C\x0c\x22\x38\x4e")), true, "12345678"},
        {"code39", B("\x1b" "a\x01\x1dw\x02\x1dh\x50\x1dk\x04" "CODE-39\x00"), true, "CODE-39"},
        {"ean13", bar(67, "590123412345"), true, "5901234123457"},
        {"ean8", bar(68, "9638507"), true, "96385074"},
        {"upca", bar(65, "03600029145"), true, "0036000291452"},  // zbar reads UPC-A as EAN-13
        {"itf", bar(70, "12345678"), true, "12345678"},
        {"code93", bar(72, "CODE93"), true, "CODE93"},
        {"codabar", bar(71, "A40156B"), true, "A40156B"},
        {"pdf417", code(0x30, B("\x1d(k\x03\x00\x30\x43\x03\x1d(k\x03\x00\x30\x44\x03"), "PDF417 on a receipt"), false,
         "PDF417 on a receipt"},
        {"datamatrix", code(0x36, B("\x1d(k\x03\x00\x36\x43\x06"), "DM-1234"), false, "DM-1234"},
        {"aztec", code(0x35, B("\x1d(k\x03\x00\x35\x44\x06"), "Aztec 42"), false, "Aztec 42"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.job, c.zbar, c.name), c.want) << c.name;
}

TEST(Preview, APicturesDotsAreTheRasterSent) {
    // The fixed seed gives the same dots on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // GS v 0 left-aligned, 3 bytes x 20 rows; then GS ( L at double size.
    std::string bits;
    for (int i = 0; i < 60; ++i) bits += char(rng() & 0xFF);
    // The second picture's length 0x12 is 18: ten parameter bytes and the first 8 data bytes, for
    // 16 by 4 dots that print as 32 by 8.
    const std::string job = B("\x1dv0\x00\x03\x00\x14\x00") + bits + B("\x1d(L\x12\x00\x30\x70\x30\x02\x02\x31\x10\x00\x04\x00") +
                            bits.substr(0, 8) + B("\x1d(L\x02\x00\x30\x32");
    const sim::Canvas c = draw(job);
    const sim::RenderOptions o;
    // The highest bit is the leftmost dot. With 3 bytes a row, dot x=10, y=1 is bit 5 of byte 4.
    auto dot = [&](const std::string& rows, unsigned wb, unsigned x, unsigned y) {
        return (static_cast<uint8_t>(rows[y * wb + x / 8]) >> (7 - x % 8)) & 1;
    };
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 24; ++x)
            ASSERT_EQ(c.at(o.margin + x, o.top + y) == 0, dot(bits, 3, x, y) == 1) << x << "," << y;
    // The second picture starts right below the 20 rows of the first, and halving x and y maps
    // each printed dot back to its source dot.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 32; ++x)
            ASSERT_EQ(c.at(o.margin + x, o.top + 20 + y) == 0, dot(bits, 2, x / 2, y / 2) == 1) << x << "," << y;
    // Nothing beside the pictures.
    for (unsigned y = o.top; y < o.top + 28; ++y)
        for (unsigned x = o.margin + 32; x < c.width; ++x) ASSERT_EQ(c.at(x, y), 255);
}

// The box of dark dots inside [x0, x1) x [y0, y1) of the printable area.
struct Ink {
    // Starts inside out so that the first dark dot sets all four sides. Right and bottom are the
    // last dark dots themselves, not one past them.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink ink(const sim::Canvas& c, int x0, int y0, int x1, int y1) {
    const sim::RenderOptions o;
    Ink k;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (c.at(o.margin + x, o.top + y) == 0) {
                k.left = std::min(k.left, x), k.right = std::max(k.right, x);
                k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
            }
    return k;
}

TEST(Preview, TextLandsInTheCharacterGrid) {
    // Line 1: "H" in column 3 of font A (12 x 24); line 2, 30 dots lower: font
    // B (9 x 17) "H" in column 5; line 3: double width "H" centred; line 4
    // right-aligned "H"; line 5 reverse fills its cell.
    const std::string job = B("   H\n\x1bM\x01     H\n\x1bM\x00\x1d!\x10\x1b" "a\x01H\n\x1d!\x00\x1b" "a\x02H\n\x1b" "a\x00\x1d" "B\x01 \n");
    const sim::Canvas c = draw(job);
    const Ink a = ink(c, 0, 0, 576, 30);
    // Three columns of 12 dots put the cell at 36 up to 48; in font B, five columns of 9 give 45
    // up to 54.
    EXPECT_GE(a.left, 36);
    EXPECT_LT(a.right, 48);
    EXPECT_GE(a.top, 0);
    EXPECT_LT(a.bottom, 24);
    const Ink fb = ink(c, 0, 30, 576, 60);
    EXPECT_GE(fb.left, 45);
    EXPECT_LT(fb.right, 54);
    EXPECT_LT(fb.bottom, 30 + 17);
    const Ink wide = ink(c, 0, 60, 576, 90);
    // A double-width cell is 24 dots, so centring it in 576 gives 276 up to 300.
    EXPECT_GE(wide.left, (576 - 24) / 2);
    EXPECT_LT(wide.right, (576 + 24) / 2);
    EXPECT_GT(wide.right - wide.left, 12);  // twice as wide as a glyph of font A
    const Ink right = ink(c, 0, 90, 576, 120);
    EXPECT_GE(right.left, 576 - 12);
    const Ink rev = ink(c, 0, 120, 576, 150);
    // A reversed space is all ink, so its box is the whole cell: 12 dots wide and 24 high, from
    // row 120.
    EXPECT_EQ(rev.left, 0);
    EXPECT_EQ(rev.right, 11);
    EXPECT_EQ(rev.top, 120);
    EXPECT_EQ(rev.bottom, 143);
}

TEST(Preview, CodeTableOneRulesAreLinesNotFallbackGlyphs) {
    // A table rule of code table 1, in font A: eight cells of each graphic
    // character join into one dark line across them (dark rows for the
    // horizontal ones, dark columns for the vertical ones), and no cell
    // looks like the fallback glyph that a byte without a character gets.
    const std::string page1 = B("\x1bt\x01");
    const sim::Canvas fallback = draw(page1 + B("\xff\n"));  // FF: no character in table 1
    auto cell_of = [](const sim::Canvas& c, int col) {
        std::string dots;
        const sim::RenderOptions o;
        for (int y = 0; y < 24; ++y)
            for (int x = col * 12; x < col * 12 + 12; ++x) dots += c.at(o.margin + x, o.top + y) == 0 ? '#' : '.';
        return dots;
    };
    struct Case {
        const char* what;
        char byte;
        bool across;  // a line across the cells, else one down each cell
    } cases[] = {{"horizontal rule", '\x95', true}, {"lower eighth block", '\x80', true}, {"full block", '\x87', true},
                 {"upper eighth block", '\x94', true}, {"cross", '\x8f', true}, {"vertical rule", '\x96', false},
                 {"left eighth block", '\x8e', false}, {"right eighth block", '\x97', false}};
    for (const Case& k : cases) {
        const sim::Canvas c = draw(page1 + std::string(8, k.byte) + "\n");
        EXPECT_NE(cell_of(c, 0), cell_of(fallback, 0)) << k.what;
        const sim::RenderOptions o;
        bool joined = false;
        if (k.across) {
            for (int y = 0; y < 24 && !joined; ++y) {
                int dark = 0;
                for (int x = 0; x < 96; ++x) dark += c.at(o.margin + x, o.top + y) == 0;
                joined = dark == 96;
            }
        } else {
            for (int x = 0; x < 12 && !joined; ++x) {
                int dark = 0;
                for (int y = 0; y < 24; ++y) dark += c.at(o.margin + x, o.top + y) == 0;
                joined = dark == 24;
            }
        }
        EXPECT_TRUE(joined) << k.what;
    }
}

TEST(Preview, LongLinesWrapAndCutsAreMarked) {
    const std::string job = std::string(60, 'x') + B("\n\x1dV\x00");
    const sim::Canvas c = draw(job);
    const Ink first = ink(c, 0, 0, 576, 24), second = ink(c, 0, 30, 576, 54);
    EXPECT_GE(first.right, 47 * 12);  // 48 characters fill the line
    EXPECT_LT(second.right, 12 * 12);  // the other 12 go on the next
    // A cut is a gray line (never dark dots) across the paper.
    const sim::RenderOptions o;
    bool mark = false;
    // The search starts below the two text lines of 30 dots each.
    for (unsigned y = o.top + 60; y < c.height; ++y) mark |= c.at(o.margin + 10, y) == 160;
    EXPECT_TRUE(mark);
}

TEST(Preview, WithoutAnEncoderSymbolsAreOutlines) {
    sim::RenderOptions o;  // no encoder, as in the Windows build
    sim::RenderReport report;
    const sim::Canvas c = sim::render(decode(qr("data", 4, 0x30) + bar(73, "{Bx")), o, &report);
    EXPECT_EQ(report.outlined, 2u);
    // 0x50 is the barcode height that bar() sets.
    EXPECT_GT(c.height, 160u + 0x50);  // both outlines are there
    const auto png = sim::encode_png(c);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
}

TEST(Preview, InvalidBarcodeDataIsReportedNotDrawn) {
    sim::RenderReport report;
    draw(bar(67, "ABC"), &report);
    // ASSERT stops here if there is no note, as the next line reads the first one.
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("EAN13 not printed"), std::string::npos) << report.notes[0];
}

TEST(Preview, Code128DataWithoutItsCodeSets) {
    // {B and {C only switch the code set. In set C the bytes 0x01 and 0x63 are the pairs 01 and
    // 99, and {{ stands for one brace.
    EXPECT_EQ(sim::code128_text("{BAB{C\x01\x63{{"), "AB0199{");
    EXPECT_EQ(sim::code128_text("plain"), "plain");
}

}  // namespace
