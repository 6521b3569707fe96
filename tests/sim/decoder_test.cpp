// The decoder against command sequences written from the command reference:
// each family, fed whole and split across reads at every byte, and the
// malformed and truncated forms. Each case's result is a digest of what the
// job prints, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escpos.h"

namespace {

// Runs printer command bytes through sim::Decoder and compares the outcome with short expected
// strings. Each table case pairs a job with a digest; run() feeds the pieces to a fresh decoder,
// collects the requests raised through on_request, calls finish() and passes both to digest(),
// which flattens items, requests and error counts into one line. Since the result is a plain
// string, the same job fed whole, cut in two or sent byte by byte compares directly. Separate
// tests cover the foreign-dialect flag, the summary text and the status answers for each printer
// state.
std::string b(const char* s, size_t n) { return std::string(s, n); }
// sizeof counts the literal's closing NUL, so one is taken off. Bytes after an embedded \x00
// survive, which a string built from the bare pointer would lose. Pass only literals: on a
// pointer, sizeof gives the size of the pointer.
#define B(lit) b(lit, sizeof(lit) - 1)

// Items come first, in the decoder's order, then the requests, then the U and T counts when they
// are not zero. A request that arrived before a line therefore still shows after it; the digest
// says nothing about their relative order.
std::string digest(const sim::Decoder& d, const std::vector<std::string>& asked) {
    std::string s;
    for (const sim::Item& it : d.items()) {
        s += ' ';
        switch (it.type) {
        case sim::Item::Line: {
            std::string t, st;
            for (const sim::Piece& p : it.pieces) {
                // A piece with image >= 0 is a picture within the line, and the number is its
                // index in d.images(). One byte wide and 24 rows high shows as <8x24>. The
                // continue keeps it out of the text and the style tag.
                if (p.image >= 0) {
                    const sim::Raster& r = d.images()[size_t(p.image)];
                    t += "<" + std::to_string(r.widthBytes * 8) + "x" + std::to_string(r.height) + ">";
                    continue;
                }
                sim::append_utf8(&t, p.cp);
                // The tag is taken from the first non-space character that has any style: plain
                // "a" followed by bold "b" gives [b]. Styled spaces are ignored, and style changes
                // after the tag is set do not show.
                if (st.empty() && p.cp != ' ') {
                    if (p.style.font) st += "B";
                    if (p.style.width > 1 || p.style.height > 1)
                        st += std::to_string(p.style.width) + "x" + std::to_string(p.style.height);
                    if (p.style.bold) st += "b";
                    if (p.style.underline) st += "u" + std::to_string(p.style.underline);
                    if (p.style.reverse) st += "r";
                    if (p.style.upsideDown) st += "v";
                }
            }
            // Added after the loop, so an aligned line gets a tag even when its text is plain.
            // Double size, bold and centred reads 2x2bc.
            if (it.align) st += it.align == 1 ? "c" : "R";
            s += "L" + (st.empty() ? "" : "[" + st + "]") + "\"" + t + "\"";
            break;
        }
        case sim::Item::Feed: s += "F" + std::to_string(it.spacing); break;
        case sim::Item::Image: {
            const sim::Raster& r = d.images()[size_t(it.index)];
            s += "I" + std::to_string(r.widthBytes * 8) + "x" + std::to_string(r.height);
            // The two factors stand side by side, across then down: *22 is doubled both ways, *12
            // only in height. Unscaled pictures carry no suffix.
            if (r.scaleX > 1 || r.scaleY > 1) s += "*" + std::to_string(r.scaleX) + std::to_string(r.scaleY);
            break;
        }
        case sim::Item::Bar: {
            const sim::Barcode& c = d.barcodes()[size_t(it.index)];
            s += std::string("B:") + sim::barcode_name(c.system) + ":" + c.data;
            break;
        }
        case sim::Item::Code: {
            const sim::Code2D& c = d.codes()[size_t(it.index)];
            s += std::string("Q:") + sim::code2d_name(c.kind) + ":" + c.data;
            break;
        }
        case sim::Item::Cut: s += it.partial ? "P" : "C"; break;
        case sim::Item::Pulse:
            // Times are in milliseconds, while the command counts units of 2 ms: ESC p 0 with 0x19
            // and 0xfa (25 and 250) must read K2:50/500.
            s += "K" + std::to_string(it.pin) + ":" + std::to_string(it.onMs) + "/" + std::to_string(it.offMs);
            break;
        }
    }
    for (const std::string& a : asked) s += " " + a;
    if (d.unknown()) s += " U" + std::to_string(d.unknown());
    if (d.truncated()) s += " T" + std::to_string(d.truncated());
    // Each part was added with a space in front, so the first character is dropped. The empty case
    // is kept apart because substr(1) on an empty string throws.
    return s.empty() ? s : s.substr(1);
}

// Each element becomes one feed() call, so the caller chooses where the stream is split. finish()
// must come after the last piece, since only then can an incomplete command be counted as
// truncated.
std::string run(const std::vector<std::string>& pieces) {
    sim::Decoder d;
    std::vector<std::string> asked;
    // Set before the first feed(), because requests are raised while bytes are being fed. It holds
    // a reference to the local vector, which outlives every call made here.
    d.on_request = [&](const sim::Request& r) {
        // Indexed by the request's kind, so the order must match the enum's. A kind added there
        // needs a name here, or the lookup runs past the array.
        static const char* const kinds[] = {"eot", "gsr", "gsi", "asb", "escv", "escu", "proc", "named"};
        asked.push_back(std::string("R:") + kinds[r.kind] + std::to_string(r.n));
    };
    for (const std::string& p : pieces) d.feed(reinterpret_cast<const uint8_t*>(p.data()), p.size());
    d.finish();
    return digest(d, asked);
}

struct Case {
    const char* what;
    std::string bytes;
    std::string want;
};

// Counts up from 0x10, so the data opens with a DLE byte that has to be taken as dots, not as the
// start of a command.
std::string raster_bits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(0x10 + i);  // DLE EOT-looking data bytes too
    return s;
}

// Literals are broken in two wherever a hex escape is followed by a character that is itself a hex
// digit: "\x1b" "a" is ESC and the letter a, while "\x1ba" would be read as one longer escape.
// Keep the breaks when editing a case.
const std::vector<Case>& cases() {
    // GS v 0 with mode 3, width 2 and height 3 takes 2 x 3 = 6 data bytes and reads I16x3*22. Two
    // bands of 2 and 1 rows, equal in width and mode, join into one I8x3. Towards the end stand
    // the jobs that go wrong: an unknown command adds to U, a job that ends inside a command adds
    // to T. The raster cut short keeps its declared 16 rows in the digest, though 3 of its 32
    // bytes arrived.
    static const std::vector<Case> c = {
        {"text, reset, line feeds", B("\x1b@Hi\r\nthere\n\n"), "L\"Hi\" L\"there\" L\"\""},
        {"ESC ! bold, double size; ESC a centre", B("\x1b!\x38\x1b" "a\x01" "A\n"), "L[2x2bc]\"A\""},
        {"GS ! size, ESC - underline, GS B reverse, ESC M font B, ESC { upside-down",
         B("\x1d!\x21\x1b-\x02\x1d" "B\x01\x1bM\x01\x1b{\x01X\n"), "L[B3x2u2rv]\"X\""},
        {"ESC E / ESC G and ESC a 2", B("\x1b" "E\x01\x1b" "a\x32R\n\x1b" "E\x00\x1b" "G\x00r\n"), "L[bR]\"R\" L[R]\"r\""},
        {"code tables: 437 and 1252, international set", B("\x9c\x1bt\x10\x80\x1bR\x02[\n"), "L\"£€Ä\""},
        {"code table 1: line and block graphics, katakana; C1 codes of an ISO page are no characters",
         B("\x1bt\x01\x80\x87\x88\x8f\x90\x95\x9f\xb1\x1bt\x28\x9b\xa4\n"), "L\"▁█▏┼┴─╯ｱ�€\""},
        {"double-byte mode (GB) and back", B("\xd6\xd0\x1c&\xd6\xd0\xce\xc4\x1c.\xd6\n"), "L\"╓╨中文╓\""},
        {"UTF-8 through FS ( C", B("\x1c(C\x02\x00\x30\x02\xc3\xa9\xe2\x82\xac\n"), "L\"é€\""},
        {"FS commands leave no text", B("\x1c!\x04\x1c-\x01\x1c" "C\x01\x1cS\x01\x02\x1cW\x00\x1c(A\x02\x00\x30\x00ok\n"),
         "L\"ok\""},
        {"tabs and the tab table", B("\x1b" "D\x04\x08\x00" "a\tb\n"), "L\"a       b\""},
        {"GS v 0 raster, quadruple", B("\x1dv0\x03\x02\x00\x03\x00") + raster_bits(6), "I16x3*22"},
        {"GS v 0 bands join", B("\x1dv0\x00\x01\x00\x02\x00\xff\x01\x1dv0\x00\x01\x00\x01\x00\x80"), "I8x3"},
        {"GS ( L store raster and print", B("\x1d(L\x0e\x00\x30\x70\x30\x01\x02\x31\x10\x00\x02\x00\xaa\xbb\xcc\xdd\x1d(L\x02\x00\x30\x32"),
         "I16x2*12"},
        {"GS ( L by columns", B("\x1d(L\x0c\x00\x30\x71\x30\x01\x01\x31\x02\x00\x08\x00\x81\x42\x1d(L\x02\x00\x30\x32"), "I8x8"},
        {"GS 8 L store and print", B("\x1d" "8L\x0b\x00\x00\x00\x30\x70\x30\x01\x01\x31\x08\x00\x01\x00\xf0\x1d(L\x02\x00\x30\x32"),
         "I8x1"},
        {"NV graphics define and print by key",
         B("\x1d(L\x0d\x00\x30\x43\x30\x41\x42\x01\x08\x00\x02\x00\x31\xff\x00\x1d(L\x06\x00\x30\x45\x41\x42\x01\x02"),
         "I8x2*12"},
        {"ESC * 24-dot and 8-dot column images in lines", B("\x1b*\x21\x02\x00\xff\x00\x00\x00\x00\x01\n\x1b*\x00\x01\x00\x80\n"),
         "L\"<8x24>\" L\"<8x8>\""},
        {"GS * downloaded image, GS / print", B("\x1d*\x01\x01\x80\x40\x20\x10\x08\x04\x02\x01\x1d/\x03"), "I8x8*22"},
        {"FS q NV bit image, FS p print", B("\x1cq\x01\x01\x00\x01\x00") + std::string(8, '\x55') + B("\x1cp\x01\x00"), "I8x8"},
        {"GS k old and new forms", B("\x1dk\x04" "AB-1\x00\x1dkI\x05{BAB1\x1dkC\x0c" "590123412345"),
         "B:CODE39:AB-1 B:CODE128:{BAB1 B:EAN13:590123412345"},
        {"GS ( k QR: model, size, level, store, print",
         B("\x1d(k\x04\x00\x31\x41\x32\x00\x1d(k\x03\x00\x31\x43\x06\x1d(k\x03\x00\x31\x45\x31"
           "\x1d(k\x08\x00\x31\x50\x30hello\x1d(k\x03\x00\x31\x51\x30"),
         "Q:QR:hello"},
        {"GS ( k PDF417 and DataMatrix",
         B("\x1d(k\x03\x00\x30\x41\x03\x1d(k\x06\x00\x30\x50\x30pdf\x1d(k\x03\x00\x30\x51\x30"
           "\x1d(k\x05\x00\x36\x50\x30" "dm\x1d(k\x03\x00\x36\x51\x30"),
         "Q:PDF417:pdf Q:DATAMATRIX:dm"},
        {"cuts: GS V 0, GS V 66 n, ESC i", B("a\n\x1dV\x00\x1dV\x42\x05\x1bi"), "L\"a\" C F5 P P"},
        {"drawer pulses: ESC p, DLE DC4 1", B("\x1bp\x00\x19\xfa\x10\x14\x01\x01\x02"), "K2:50/500 K5:200/200"},
        {"feeds: ESC J, ESC d", B("\x1bJ\x10x\x1b" "d\x02"), "F16 L\"x\""},
        {"requests: DLE EOT, GS r, GS I, GS a, ESC v, GS ( H",
         B("\x10\x04\x01\x10\x04\x04\x1dr\x01\x1dI\x43\x1d" "a\x0f\x1bv\x1d(H\x06\x00\x30\x30" "abcd\x10\x05\x02\x10\x04\x07\x01\x10\x14\x07\x01"),
         "R:eot1 R:eot4 R:gsr1 R:gsi67 R:asb15 R:escv0 R:proc0 R:named1"},
        {"settings with parameters print nothing", B("\x1b=\x01\x1b" "c5\x00\x1b" "3\x40\x1d" "L\x10\x00\x1dW\x00\x02\x1bW\x00\x00\x00\x00\x00\x02\x00\x02"
                                                     "\x1d(E\x03\x00\x01\x49\x4e\x1b(A\x03\x00\x61\x01\x02\x12#\x05\x1b\x37\x07\x64\x14"),
         ""},
        {"user-defined characters are data", B("\x1b&\x03\x41\x42\x01\xff\xff\xff\x02\x41\x41\x41\x41\x41\x41z\n"), "L\"z\""},
        {"unknown commands are counted, never text", B("\x1b\x1d" "a\x01\x07\x1b\x80"), "L\"a\" U4"},
        {"bad modes and systems", B("\x1bV\x00\x1b*\x05\x01\x00\x1dV\x09\x1dk\xc8\x1dv1"), "U4"},
        {"GS k without its NUL", B("\x1dk\x04") + std::string(300, 'A'), "L\"" + std::string(300, 'A') + "\" U1"},
        {"raster cut short keeps its rows", B("\x1dv0\x00\x02\x00\x10\x00\x01\x02\x03"), "I16x16 T1"},
        {"truncated 2-D code and barcode", B("\x1d(k\x10\x00\x31\x50\x30" "ab"), "T1"},
        {"a lone escape at the end", B("x\n\x1b"), "L\"x\" T1"},
    };
    return c;
}

TEST(Decoder, EveryFamilyWholeAndSplitAtEveryByte) {
    for (const Case& c : cases()) {
        // Only the whole run is held against the table; the split runs are held against this
        // result. A wrong expectation is thus reported once and the other cases still run, while a
        // split that changes the outcome ends the test at its first position.
        const std::string whole = run({c.bytes});
        EXPECT_EQ(whole, c.want) << c.what;
        // k stops one short of the size, so both parts hold at least one byte.
        for (size_t k = 1; k < c.bytes.size(); ++k)
            ASSERT_EQ(run({c.bytes.substr(0, k), c.bytes.substr(k)}), whole) << c.what << ", split at " << k;
        // Puts a boundary between all bytes at once, which catches state that is lost only when a
        // command arrives in more than two pieces.
        std::vector<std::string> bytes;
        for (char ch : c.bytes) bytes.push_back(std::string(1, ch));
        ASSERT_EQ(run(bytes), whole) << c.what << ", byte by byte";
    }
}

TEST(Decoder, ForeignDialectIsFlagged) {
    // Another family's line mode: alignment, cuts and raster under ESC GS,
    // ESC RS and ESC * r.
    const std::string job = B("\x1b@\x1b\x1d" "a\x01Shop\n\x1b\x1e" "F\x01\x1b*rA\x1b*rB\x1b" "d\x02");
    sim::Decoder d;
    d.feed(reinterpret_cast<const uint8_t*>(job.data()), job.size());
    d.finish();
    EXPECT_TRUE(d.looks_foreign());
    EXPECT_NE(d.summary().find("does not look like"), std::string::npos) << d.summary();
    // The summary names the unknown command with its count, and the job holds one ESC GS.
    EXPECT_NE(d.summary().find("ESC GS (1)"), std::string::npos) << d.summary();

    // The control: a job of known commands must not raise the flag, or a decoder that flags
    // everything would pass the checks above.
    sim::Decoder plain;
    const std::string ok = B("\x1b@Plain receipt\n\x1dV\x00");
    plain.feed(reinterpret_cast<const uint8_t*>(ok.data()), ok.size());
    plain.finish();
    EXPECT_FALSE(plain.looks_foreign());
    EXPECT_EQ(plain.summary().find("unknown"), std::string::npos);
}

TEST(Decoder, SummaryNamesWhatThePrinterDoes) {
    const std::string job = B("\x1b@\x1b" "a\x01\x1b" "E\x01" "Total\n\x1dkI\x04{BOK\x1d(k\x05\x00\x31\x50\x30qr"
                              "\x1d(k\x03\x00\x31\x51\x30\x1bp\x00\x32\x32\x1dV\x01\x1b\x07");
    sim::Decoder d;
    d.feed(reinterpret_cast<const uint8_t*>(job.data()), job.size());
    d.finish();
    const std::string s = d.summary();
    // Each fragment is searched for on its own, so their order is not checked. The pulse's on time
    // is 0x32, 50 units of 2 ms, hence 100 ms; the closing ESC BEL is the one unknown command.
    for (const char* want : {"1 text line, 1 cut, 0 pictures, 1 barcode, 1 2-D code, 1 drawer pulse", "| Total    [bold, centre]",
                             "barcode CODE128 \"{BOK\"", "2-D code QR \"qr\"", "drawer pulse on pin 2: 100 ms on",
                             "--- partial cut ---", "1 unknown command: ESC BEL (1)"})
        EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
}

TEST(Answers, EveryStateSetsItsCauseBits) {
    using S = sim::PrinterState;
    // eot holds the expected answers to DLE EOT 1 to 4, asb the four-byte automatic status block
    // and gsr1 the answer to GS r 1. An offline state adds 0x08 to the first answer: 0x12 becomes
    // 0x1A.
    struct Row {
        S state;
        uint8_t eot[4];
        uint8_t asb[4];
        uint8_t gsr1;
    } rows[] = {
        {S::Online, {0x12, 0x12, 0x12, 0x12}, {0x10, 0, 0, 0}, 0x00},
        {S::PaperNearEnd, {0x12, 0x12, 0x12, 0x1E}, {0x10, 0, 0x03, 0}, 0x03},
        {S::PaperOut, {0x1A, 0x72, 0x12, 0x7E}, {0x18, 0, 0x0F, 0}, 0x0F},
        {S::CoverOpen, {0x1A, 0x56, 0x12, 0x12}, {0x38, 0, 0, 0}, 0x00},
        {S::Offline, {0x1A, 0x52, 0x52, 0x12}, {0x18, 0x40, 0, 0}, 0x00},
    };
    for (const Row& r : rows) {
        const sim::StatusBytes s = sim::status_for(r.state);
        EXPECT_EQ(std::vector<uint8_t>({s.printer, s.offline, s.error, s.paper}), std::vector<uint8_t>(r.eot, r.eot + 4))
            << sim::state_name(r.state);
        // Every offline state names a cause in DLE EOT 2.
        if (s.printer & 0x08) EXPECT_NE(s.offline & 0x6C, 0) << sim::state_name(r.state);
        const auto asb = sim::asb_for(r.state);
        EXPECT_EQ(asb, std::vector<uint8_t>(r.asb, r.asb + 4)) << sim::state_name(r.state);
        // The mask leaves out the bits that vary with the state: cover open gives 0x38, and 0x38 &
        // 0x93 is still 0x10.
        EXPECT_EQ(asb[0] & 0x93, 0x10);  // the block's first byte, as clients find it
        // Bit 4 is clear in the other three bytes and set in the first, so a client can tell where
        // a block starts.
        for (int i = 1; i < 4; ++i) EXPECT_EQ(asb[i] & 0x90, 0);
        EXPECT_EQ(sim::gs_r_answer(r.state, 1), std::vector<uint8_t>{r.gsr1});
        // 49 is the character '1', which must be answered like the number 1.
        EXPECT_EQ(sim::gs_r_answer(r.state, 49), std::vector<uint8_t>{r.gsr1});
    }
    EXPECT_TRUE(sim::gs_r_answer(S::Online, 3).empty());
    // DLE DC4 7 1 sends the basic block, enabled or not; the printer has no
    // extended sensors, offline response or battery to report (2, 4, 5).
    for (S st : {S::Online, S::PaperOut, S::CoverOpen}) EXPECT_EQ(sim::named_status_answer(st, 1), sim::asb_for(st));
    for (uint8_t m : {2, 4, 5}) EXPECT_TRUE(sim::named_status_answer(S::Online, m).empty());
    EXPECT_TRUE(sim::prints(S::Online) && sim::prints(S::PaperNearEnd));
    EXPECT_FALSE(sim::prints(S::PaperOut) || sim::prints(S::CoverOpen) || sim::prints(S::Offline));
    // The last argument is the GS a mask of enabled changes. Paper near the end counts under 0x08
    // but not under 0x02, and an unchanged state never counts, even with all four low bits set.
    EXPECT_TRUE(sim::asb_changed(S::Online, S::PaperOut, 0x08));
    EXPECT_FALSE(sim::asb_changed(S::Online, S::PaperNearEnd, 0x02));  // only on/offline enabled
    EXPECT_TRUE(sim::asb_changed(S::Online, S::PaperNearEnd, 0x08));
    EXPECT_FALSE(sim::asb_changed(S::CoverOpen, S::CoverOpen, 0x0F));
    EXPECT_EQ(sim::gs_i_answer(1).size(), 1u);
    const auto model = sim::gs_i_answer(67);
    // Stops here on a short answer, since front() and back() need a byte to read. Three bytes mean
    // at least one of text between the 0x5F header and the closing NUL.
    ASSERT_GE(model.size(), 3u);
    EXPECT_EQ(model.front(), 0x5F);
    EXPECT_EQ(model.back(), 0x00);
    EXPECT_TRUE(sim::gs_i_answer(200).empty());
}

}  // namespace
