/*
 * Turns an ESC/POS print job, which may arrive in pieces of arbitrary size, into a list of printed
 * items, and writes that list as readable text and rasters as bitmap files. Decoder::feed queues
 * the bytes and parse hands them to text or command; both return the bytes they took, and 0 means
 * that more must arrive first. Settings and characters gather in member state until print_line, a
 * picture, a code or a cut appends an Item. Items refer by index to the picture, barcode and 2-D
 * code vectors, so those vectors must only grow. Call finish after the last feed, or an incomplete
 * command and the unprinted last line stay out of the result.
 */
#include "escpos.h"

#include <algorithm>
#include <cstdio>

#include "sim_tables.h"

namespace sim {
namespace {

constexpr uint8_t DLE = 0x10, ESC = 0x1B, FS = 0x1C, GS = 0x1D, DC2 = 0x12;

// Little-endian, low byte first: 2C 01 gives 0x2C + 0x100 = 300. The caller must have made sure
// that both bytes are there.
unsigned u16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The name a person reads in a command reference: "ESC t", "GS ( k", "BEL".
std::string command_name(const uint8_t* p, size_t n) {
    static const char* const controls[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                             "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                             "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                             "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        if (p[i] < 0x20) s += controls[p[i]];
        else if (p[i] < 0x7F) s += static_cast<char>(p[i]);
        else {
            char buf[8];
            // Bytes from 0x7F up have no printable ASCII form, so they are named in hex; the four
            // characters and the NUL fit the buffer.
            std::snprintf(buf, sizeof buf, "0x%02X", p[i]);
            s += buf;
        }
    }
    return s;
}

// Column data (each column top to bottom, MSB the top dot) as rows.
Raster from_columns(const uint8_t* d, size_t avail, unsigned width, unsigned bytesPerColumn) {
    // The bitmap gets its full size at once, in white, so columns may be filled in whatever order
    // the data has them. Input is column by column, output row by row: 12 columns of 3 bytes
    // become 24 rows of (12 + 7) / 8 = 2 bytes.
    Raster r;
    r.widthBytes = (width + 7) / 8;
    r.height = bytesPerColumn * 8;
    r.bits.assign(size_t(r.widthBytes) * r.height, 0);
    for (unsigned x = 0; x < width; ++x)
        for (unsigned b = 0; b < bytesPerColumn; ++b) {
            const size_t at = size_t(x) * bytesPerColumn + b;
            if (at >= avail) return r;  // the rest never arrived: paper stays white
            // Bit k of byte b in a column is the dot at row b * 8 + k; column x is bit x % 8,
            // counted from the left, of byte x / 8 in that row. For x = 10, b = 1, k = 3 that is
            // row 11, byte 1, mask 0x20.
            for (unsigned k = 0; k < 8; ++k)
                if (d[at] & (0x80 >> k)) r.bits[size_t(b * 8 + k) * r.widthBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return r;
}

Raster from_rows(const uint8_t* d, size_t avail, unsigned width, unsigned height) {
    // Rows already have the layout of Raster, so they are copied as they are. With too little
    // input, bits ends early while height keeps the declared value; code that reads bits must
    // therefore check its size, as raster_rows_to_bmp does.
    Raster r;
    r.widthBytes = (width + 7) / 8;
    r.height = height;
    const size_t k = std::min(avail, size_t(r.widthBytes) * height);
    r.bits.assign(d, d + k);
    return r;
}

// Code points that the international character sets of ESC R put at
// 23 24 40 5B 5C 5D 5E 60 7B 7C 7D 7E.
const uint8_t kIntlAt[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
// One row per value of ESC R, 0 to 15. The twelve columns stand in the order of kIntlAt, so both
// tables have to change together.
const uint16_t kIntl[16][12] = {
    {'#', '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},                           // U.S.A.
    {'#', '$', 0xE0, 0xB0, 0xE7, 0xA7, '^', '`', 0xE9, 0xF9, 0xE8, 0xA8},                    // France
    {'#', '$', 0xA7, 0xC4, 0xD6, 0xDC, '^', '`', 0xE4, 0xF6, 0xFC, 0xDF},                    // Germany
    {0xA3, '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},                          // U.K.
    {'#', '$', '@', 0xC6, 0xD8, 0xC5, '^', '`', 0xE6, 0xF8, 0xE5, '~'},                      // Denmark I
    {'#', 0xA4, 0xC9, 0xC4, 0xD6, 0xC5, 0xDC, 0xE9, 0xE4, 0xF6, 0xE5, 0xFC},                 // Sweden
    {'#', '$', '@', 0xB0, '\\', 0xE9, '^', 0xF9, 0xE0, 0xF2, 0xE8, 0xEC},                    // Italy
    {0x20A7, '$', '@', 0xA1, 0xD1, 0xBF, '^', '`', 0xA8, 0xF1, '}', '~'},                    // Spain I
    {'#', '$', '@', '[', 0xA5, ']', '^', '`', '{', '|', '}', '~'},                           // Japan
    {'#', 0xA4, 0xC9, 0xC6, 0xD8, 0xC5, 0xDC, 0xE9, 0xE6, 0xF8, 0xE5, 0xFC},                 // Norway
    {'#', '$', 0xC9, 0xC6, 0xD8, 0xC5, 0xDC, 0xE9, 0xE6, 0xF8, 0xE5, 0xFC},                  // Denmark II
    {'#', '$', 0xE1, 0xA1, 0xD1, 0xBF, 0xE9, '`', 0xED, 0xF1, 0xF3, 0xFA},                   // Spain II
    {'#', '$', 0xE1, 0xA1, 0xD1, 0xBF, 0xE9, 0xFC, 0xED, 0xF1, 0xF3, 0xFA},                  // Latin America
    {'#', '$', '@', '[', 0x20A9, ']', '^', '`', '{', '|', '}', '~'},                         // Korea
    {'#', '$', 0x17D, 0x160, 0x110, 0x106, 0x10C, 0x17E, 0x161, 0x111, 0x107, 0x10D},        // Slovenia
    {'#', 0xA5, '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},                          // China
};

}  // namespace

// Surrogates and values past U+10FFFF have no valid UTF-8 form and become U+FFFD, so the output
// stays well-formed. The number of bytes follows from the size of the value: 0x20AC is below
// 0x10000 and gives the three bytes E2 82 AC.
void append_utf8(std::string* s, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        *s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *s += static_cast<char>(0xC0 | (cp >> 6));
        *s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *s += static_cast<char>(0xE0 | (cp >> 12));
        *s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *s += static_cast<char>(0xF0 | (cp >> 18));
        *s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Bytes below 0x80 depend on the international set alone, the upper half on the code table alone.
// With set 2, 0x5B is found at index 3 of kIntlAt and gives 0xC4. A set number of 16 or more
// leaves ASCII unchanged, and a table number without an entry gives U+FFFD.
uint32_t decode_byte(uint8_t b, uint8_t table, uint8_t intl) {
    if (b < 0x80) {
        if (intl < 16)
            for (int i = 0; i < 12; ++i)
                if (kIntlAt[i] == b) return kIntl[intl][i];
        return b;
    }
    for (int i = 0; i < tables::kCodePageCount; ++i)
        if (tables::kCodePageIds[i] == table) return tables::kCodePages[i][b - 0x80];
    return 0xFFFD;
}

// GS k numbers its systems in two ranges, 0 to 6 and 65 to 79, and the first seven names are the
// same in both: 4 and 69 are CODE39. Other values give "?", though command() refuses them before
// they reach a Barcode.
const char* barcode_name(uint8_t m) {
    static const char* const old[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR"};
    static const char* const now[] = {"UPC-A",       "UPC-E",           "EAN13",           "EAN8",
                                      "CODE39",      "ITF",             "CODABAR",         "CODE93",
                                      "CODE128",     "GS1-128",         "DATABAR",         "DATABAR-TRUNCATED",
                                      "DATABAR-LIMITED", "DATABAR-EXPANDED", "CODE128-AUTO"};
    if (m <= 6) return old[m];
    if (m >= 65 && m <= 79) return now[m - 65];
    return "?";
}

const char* code2d_name(Code2D::Kind k) {
    switch (k) {
    case Code2D::Pdf417: return "PDF417";
    case Code2D::Qr: return "QR";
    case Code2D::MaxiCode: return "MAXICODE";
    case Code2D::DataBar: return "DATABAR-2D";
    case Code2D::Composite: return "COMPOSITE";
    case Code2D::Aztec: return "AZTEC";
    case Code2D::DataMatrix: return "DATAMATRIX";
    }
    // Reached only by a value outside the enumeration; leaving out a default lets a compiler warn
    // when a new kind has no name.
    return "?";
}

// Puts the settings back to their defaults and drops the line and the graphics buffer that were
// not yet printed. Items, pictures and codes already decoded stay, as do the counters and the NV
// images, because ESC @ comes here in the middle of a job and must not erase what was printed
// before it.
void Decoder::reset() {
    style_ = Style();
    align_ = codeTable_ = intl_ = 0;
    lineSpacing_ = 30;
    leftMargin_ = printWidth_ = charSpacing_ = 0;
    doubleByte_ = utf8_ = false;
    lead_ = 0;
    utf8Bytes_.clear();
    bar_ = Barcode();
    qr_ = Code2D();
    qr_.kind = Code2D::Qr;
    pdf_ = Code2D();
    pdf_.kind = Code2D::Pdf417;
    pdf_.ecc = 1;
    maxi_ = Code2D();
    maxi_.kind = Code2D::MaxiCode;
    maxi_.model = 50;
    matrix_ = Code2D();
    matrix_.kind = Code2D::DataMatrix;
    matrix_.model = 0;
    aztec_ = Code2D();
    aztec_.kind = Code2D::Aztec;
    aztec_.ecc = 23;
    databar_ = Code2D();
    databar_.kind = Code2D::DataBar;
    haveGraphics_ = false;
    line_.clear();
}

// Consumed bytes are erased at the end of a call, so pending_ starts with the unfinished command,
// if there is one. want_ is the length that command asked for, counted from the same start.
void Decoder::feed(const uint8_t* data, size_t n) {
    pending_.insert(pending_.end(), data, data + n);
    // Without this test a large picture that comes in small pieces would be parsed anew from its
    // first byte on every call.
    if (want_ && pending_.size() < want_) return;  // a long command is still arriving
    size_t at = 0;
    while (at < pending_.size()) {
        // Cleared before each command, so that a length left by an earlier one can't hold back
        // later input; need() in command() sets it again when bytes are missing.
        want_ = 0;
        const size_t used = parse(pending_.data() + at, pending_.size() - at, false);
        if (!used) break;
        at += used;
    }
    // Erasing once after the loop, not after each command, moves the remaining bytes a single
    // time.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Decoder::finish() {
    // What is left is a command that never got all its bytes: it is taken
    // with what arrived (a picture keeps its rows), and counted.
    size_t at = 0;
    while (at < pending_.size()) {
        const size_t used = parse(pending_.data() + at, pending_.size() - at, true);
        // A parse that takes nothing even now would repeat forever, so the rest is dropped in that
        // case.
        at += used ? used : pending_.size() - at;
    }
    pending_.clear();
    want_ = 0;
    // Half a double-byte character and an unfinished UTF-8 sequence each show as one U+FFFD. lead_
    // is cleared before print_line, which would otherwise add a second one for the same byte.
    if (lead_) char_in(0xFFFD, false);
    lead_ = 0;
    if (!utf8Bytes_.empty()) char_in(0xFFFD, false);
    utf8Bytes_.clear();
    print_line(false);
}

// Needs at least one byte at p. A result of 0 leaves the bytes with the caller, to be given again
// from the same start once more have arrived, so a command must not change the printed result
// before it has what it needs.
size_t Decoder::parse(const uint8_t* p, size_t n, bool final) {
    const uint8_t b = p[0];
    if (b >= 0x20) return text(p, n, final);
    // Remembers whether the previous command was a GS v 0 picture, since two that follow each
    // other directly may be bands of one image. Clearing the flag here means that even a line feed
    // between them keeps them apart.
    bool wasRaster = lastWasRaster_;
    lastWasRaster_ = false;
    switch (b) {
    // A line feed yields an item even when nothing was typed, which is how blank lines come about;
    // the form feed below prints only what is waiting.
    case 0x0A: print_line(true); return 1;
    case 0x0D: return 1;  // carriage return: the line feed that follows prints
    case 0x00: return 1;  // padding
    case 0x09: {          // to the next multiple of 8 characters
        // The body runs before the test, so a tab moves by at least one place: from 3 entries to
        // 8, and from 8 to 16.
        do char_in(' ', false);
        while (line_.size() % 8 != 0);
        return 1;
    }
    case 0x0C: print_line(false); return 1;
    case 0x18: line_.clear(); return 1;
    case DLE:
    case ESC:
    case FS:
    case GS:
    case DC2: {
        // Passed in a member because lastWasRaster_ is already cleared and command() may set it
        // for the command that comes next.
        rasterBefore_ = wasRaster;
        const size_t used = command(p, n, final);
        if (used == 0) lastWasRaster_ = wasRaster;  // nothing was taken yet
        return used;
    }
    default:
        unknown(command_name(p, 1));
        return 1;
    }
}

// Takes printable bytes up to the first control byte. parse calls it with such a byte in front, so
// the result is at least 1. A character may be split between two calls: its first bytes wait in
// utf8Bytes_ or lead_. UTF-8 mode is tested first and so wins over double-byte mode.
size_t Decoder::text(const uint8_t* p, size_t n, bool) {
    size_t i = 0;
    lastWasRaster_ = false;
    for (; i < n && p[i] >= 0x20; ++i) {
        const uint8_t b = p[i];
        if (utf8_) {
            // An ASCII byte can't continue a sequence, so one left open becomes a single U+FFFD
            // and the byte itself is still printed.
            if (b < 0x80) {
                if (!utf8Bytes_.empty()) char_in(0xFFFD, false);
                utf8Bytes_.clear();
                char_in(b, false);
                continue;
            }
            // A continuation byte with nothing before it stands for no character; it is replaced
            // alone, and decoding picks up again at the next byte.
            if ((b & 0xC0) == 0x80 && utf8Bytes_.empty()) {
                char_in(0xFFFD, false);
                continue;
            }
            // A new first byte ends the unfinished sequence before it. The byte isn't lost: it is
            // pushed just below as the start of its own sequence.
            if ((b & 0xC0) != 0x80 && !utf8Bytes_.empty()) {
                char_in(0xFFFD, false);
                utf8Bytes_.clear();
            }
            utf8Bytes_.push_back(b);
            const uint8_t first = utf8Bytes_[0];
            const size_t len = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (utf8Bytes_.size() < len) continue;
            // The mask keeps the payload bits of the first byte: 0x7F >> 3 = 0x0F for three bytes.
            // E2 82 AC gives 2, then 0x82, then 0x20AC.
            uint32_t cp = len == 1 ? 0xFFFD : first & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (utf8Bytes_[k] & 0x3F);
            utf8Bytes_.clear();
            char_in(cp, cp >= 0x1100);
            continue;
        }
        if (doubleByte_) {
            // lead_ was set from 0x81 to 0xFE only, so its row index is in range, and the test on
            // the second byte does the same for the column. D6 D0 reads row 85, column 144. A
            // second byte below 0x40 is used up too, and the pair gives one U+FFFD.
            if (lead_) {
                uint32_t cp = 0xFFFD;
                if (b >= 0x40 && b <= 0xFE) cp = tables::kGbk[lead_ - 0x81][b - 0x40];
                lead_ = 0;
                char_in(cp, true);
                continue;
            }
            // 0x80 and 0xFF are not lead bytes; they fall through to the single-byte code table,
            // as ASCII does.
            if (b >= 0x81 && b <= 0xFE) {
                lead_ = b;
                continue;
            }
        }
        char_in(decode_byte(b, codeTable_, intl_), false);
    }
    return i;
}

// The style is copied into the character, so a later style command in the same line affects just
// what follows it.
void Decoder::char_in(uint32_t cp, bool wide) {
    Piece pc;
    pc.cp = cp;
    pc.style = style_;
    pc.wide = wide;
    line_.push_back(pc);
}

// Takes a snapshot of the layout settings in force now. A caller that wants another spacing for
// one item either changes the copy, as for a feed, or sets lineSpacing_ for the time of the call,
// as ESC J and ESC d do.
Item Decoder::layout_item(Item::Type t) const {
    Item it;
    it.type = t;
    it.align = align_;
    it.leftMargin = leftMargin_;
    it.printWidth = printWidth_;
    it.spacing = lineSpacing_;
    it.charSpacing = charSpacing_;
    return it;
}

// Ends the current line. Commands that add an item of their own call this first with false, so
// that text typed before a cut, pulse or picture stays above it and no blank line appears when
// there was none.
void Decoder::print_line(bool always) {
    if (lead_) {  // a lead byte without its second byte
        lead_ = 0;
        char_in(0xFFFD, true);
    }
    if (line_.empty() && !always) return;
    Item it = layout_item(Item::Line);
    it.pieces.swap(line_);
    line_.clear();
    items_.push_back(std::move(it));
}

// Appends a picture, or with join extends the previous one downwards. Two GS v 0 bands of 24 rows
// with equal width and mode become one picture of 48 rows and one item.
void Decoder::add_image(Raster r, bool join) {
    print_line(false);
    // The last item must be an image and refer to the newest entry of images_. Text flushed by
    // print_line just above makes a Line the last item and so prevents the join.
    if (join && !images_.empty() && !items_.empty() && items_.back().type == Item::Image &&
        items_.back().index == int(images_.size()) - 1) {
        Raster& last = images_.back();
        // New rows go to the end of bits, so they would land too high in a picture that still
        // lacks rows; such a picture is left alone and a new one begins.
        if (last.widthBytes == r.widthBytes && last.mode == r.mode && last.complete()) {
            last.height += r.height;
            last.bits.insert(last.bits.end(), r.bits.begin(), r.bits.end());
            return;
        }
    }
    images_.push_back(std::move(r));
    Item it = layout_item(Item::Image);
    it.index = int(images_.size()) - 1;
    items_.push_back(it);
}

// Counts the request even when nobody listens, so summary() reports it either way. The callback
// runs in the middle of parsing, before the bytes behind the request are looked at.
void Decoder::ask(Request::Kind k, uint8_t n) {
    ++requests_;
    if (!on_request) return;
    Request r;
    r.kind = k;
    r.n = n;
    on_request(r);
}

// command() counts a command as known on entry, so its branches take that back with --known_
// before they come here. A stray control byte in parse was not counted and comes here directly.
void Decoder::unknown(const std::string& name) {
    ++unknown_;
    ++unknownNames_[name];
}

// One command starting at p[0] (DLE, ESC, FS, GS or DC2). Returns the bytes
// it takes, or 0 when more must arrive first.
size_t Decoder::command(const uint8_t* p, size_t n, bool final) {
    // need(k): the command is k bytes long; wait for them, or, at the end of
    // the job, take what there is.
    size_t cut = 0;
    // After a false result the caller returns cut. That is 0 while the job is running, with want_
    // telling feed how much to wait for, and n at the end of the job, so that the remaining bytes
    // are used up.
    auto need = [&](size_t k) {
        if (n >= k) return true;
        if (final) {
            cut = n;
            ++truncated_;
        } else {
            want_ = k;
        }
        return false;
    };
    if (!need(2)) return cut;
    const uint8_t lead = p[0], op = p[1];
    ++known_;
    // Gives 0 when bytes are missing, in both cases that need() tells apart, so callers test it
    // and return cut rather than this value.
    auto fixed = [&](size_t params) -> size_t { return need(2 + params) ? 2 + params : 0; };

    if (lead == DC2) {
        // Two settings of small thermal printers: print density and a
        // self-test page.
        if (op == '#') return fixed(1) ? 3 : cut;
        if (op == 'T') return 2;
        --known_;
        unknown(command_name(p, 2));
        return 2;
    }

    if (lead == DLE) {
        if (op == 0x04) {  // DLE EOT n [a]
            if (!need(3)) return cut;
            const uint8_t k = p[2];
            // These two values of n carry one more parameter; taking just three bytes would leave
            // it to be read as text or as a command.
            if (k == 7 || k == 8) return need(4) ? 4 : cut;
            if (k >= 1 && k <= 4) ask(Request::RealTimeStatus, k);
            return 3;
        }
        if (op == 0x05) return fixed(1) ? 3 : cut;  // DLE ENQ n: a real-time request without an answer
        if (op == 0x14) {  // DLE DC4 fn ...
            if (!need(3)) return cut;
            const uint8_t fn = p[2];
            // The length depends on the function, counting the three bytes already read; function
            // 1 has two parameters and so takes 5. A function without an entry takes 3.
            const size_t len = fn == 1 ? 5 : fn == 2 ? 5 : fn == 3 ? 8 : fn == 7 ? 4 : fn == 8 ? 10 : 3;
            if (!need(len)) return cut;
            if (fn == 1) {
                print_line(false);
                Item it = layout_item(Item::Pulse);
                it.pin = (p[3] & 1) ? 5 : 2;
                // The time is in units of 100 ms and serves for both phases: 2 gives 200 ms on and
                // 200 ms off.
                it.onMs = it.offMs = unsigned(p[4]) * 100;
                items_.push_back(it);
            }
            return len;
        }
        --known_;
        unknown(command_name(p, 2));
        return 2;
    }

    if (lead == ESC) {
        switch (op) {
        case '@':
            ++resets_;
            reset();
            return 2;
        case '2': lineSpacing_ = 30; return 2;
        case 0x0C: print_line(false); return 2;  // print the page
        case 'L':
        case 'S':
        case '<':
        case 'v':
            if (op == 'v') ask(Request::PaperSensor, 0);
            return 2;
        // Both old cut commands count as partial cuts. The waiting line is printed first, or its
        // text would appear below the cut.
        case 'i':
        case 'm': {
            print_line(false);
            Item it = layout_item(Item::Cut);
            it.partial = true;
            items_.push_back(it);
            ++cuts_;
            return 2;
        }
        // Commands with one parameter share the length check, including those that show nothing.
        // They must be listed here all the same, or the parameter would be taken for text or for
        // the start of another command.
        case '!':
        case '-':
        case 'E':
        case 'G':
        case 'M':
        case 'a':
        case '3':
        case 'J':
        case 'd':
        case 'R':
        case 't':
        case '{':
        case ' ':
        case 'u':
        case 'K':
        case 'e':
        case 'V':
        case 'T':
        case 'U':
        case '=':
        case '?':
        case '%':
        case 'r':
        case '9': {
            if (!fixed(1)) return cut;
            const uint8_t v = p[2];
            switch (op) {
            // Sets font, weight, size and underline together, so bits that are 0 switch things
            // off, including a size from GS !. 0x38 is 0x08 + 0x10 + 0x20: bold, double height and
            // double width in font A.
            case '!':
                style_.font = v & 1;
                style_.bold = v & 0x08;
                style_.height = (v & 0x10) ? 2 : 1;
                style_.width = (v & 0x20) ? 2 : 1;
                style_.underline = (v & 0x80) ? 1 : 0;
                break;
            // The parameter may be a number or its ASCII digit, here and in the alignment below;
            // other values mean off, or left.
            case '-': style_.underline = (v == 1 || v == '1') ? 1 : (v == 2 || v == '2') ? 2 : 0; break;
            case 'E':
            case 'G': style_.bold = v & 1; break;
            case 'M': style_.font = (v == 0 || v == '0') ? 0 : 1; break;
            case 'a': align_ = (v == 1 || v == '1') ? 1 : (v == 2 || v == '2') ? 2 : 0; break;
            case '3': lineSpacing_ = v; break;
            // With text waiting, the feed becomes that line's own spacing, set for the one
            // print_line call and then put back. Without text there is no line to carry it, so a
            // Feed item does.
            case 'J':
                if (line_.empty()) {
                    Item it = layout_item(Item::Feed);
                    it.spacing = v;
                    items_.push_back(it);
                } else {
                    const unsigned keep = lineSpacing_;
                    lineSpacing_ = v;
                    print_line(false);
                    lineSpacing_ = keep;
                }
                break;
            // Feeds v lines of the current spacing: 30 and v = 3 give the waiting line a spacing
            // of 90. With v = 0 a waiting line still prints with normal spacing, and with nothing
            // waiting the command adds nothing.
            case 'd': {
                const unsigned keep = lineSpacing_;
                if (!line_.empty()) {
                    lineSpacing_ = keep * (v ? v : 1);
                    print_line(false);
                    lineSpacing_ = keep;
                } else if (v) {
                    Item it = layout_item(Item::Feed);
                    it.spacing = keep * v;
                    items_.push_back(it);
                }
                break;
            }
            case 'R': intl_ = v; break;
            case 't': codeTable_ = v; break;
            case '{': style_.upsideDown = v & 1; break;
            case ' ': charSpacing_ = v; break;
            case 'u': ask(Request::DrawerSensor, v); break;
            default: break;  // direction, rotation, peripherals, colour: nothing to show
            }
            return 3;
        }
        case '$':
        case '\\': {  // absolute and relative position, in dots
            if (!fixed(2)) return cut;
            // A position is reached by adding spaces, so it rounds up to whole characters: 100
            // dots from an empty line in font A need 9 spaces of 12 dots, which end at 108. The
            // relative form reads a signed value, and a target at or left of the current end adds
            // nothing.
            int target = int(u16(p + 2));
            unsigned x = 0;
            for (const Piece& pc : line_) x += (pc.style.font ? 9 : 12) * pc.style.width * (pc.wide ? 2 : 1);
            if (op == '\\') target = int(x) + int(int16_t(u16(p + 2)));
            // The limit on entries keeps a large target, up to 65535 dots, from filling the line
            // with thousands of spaces.
            while (int(x) < target && line_.size() < 1024) {
                char_in(' ', false);
                x += (style_.font ? 9 : 12) * style_.width;
            }
            return 4;
        }
        case 'c':
        case 'B':
        case '8': return fixed(2) ? 4 : cut;
        case 'p':
        case '7': {
            if (!fixed(3)) return cut;
            if (op == 'p') {
                print_line(false);
                Item it = layout_item(Item::Pulse);
                it.pin = (p[2] & 1) ? 5 : 2;
                // Both times are in units of 2 ms, so 25 means 50 ms. ESC 7 shares the length of
                // five bytes but adds no item.
                it.onMs = unsigned(p[3]) * 2;
                it.offMs = unsigned(p[4]) * 2;
                items_.push_back(it);
            }
            return 5;
        }
        case 'W': return fixed(8) ? 10 : cut;
        case 'D': {  // tab positions, up to 32, ending with NUL
            // The list ends at its NUL, which belongs to the command. After 32 positions the next
            // byte is tested as well; if it isn't NUL, it is left in place as the start of what
            // follows.
            for (size_t i = 2; i < 2 + 33; ++i) {
                if (!need(i + 1)) return cut;
                if (p[i] == 0) return i + 1;
            }
            return 2 + 32;
        }
        case '*': {
            if (!need(5)) return cut;
            const uint8_t m = p[2];
            const unsigned cols = u16(p + 3);
            if (m != 0 && m != 1 && m != 32 && m != 33) {
                --known_;
                unknown("ESC * (mode " + std::to_string(m) + ")");
                return 5;
            }
            // Modes 0 and 1 send 8 dots per column in one byte, 32 and 33 send 24 dots in three.
            // 200 columns in mode 33 take 5 + 600 = 605 bytes.
            const unsigned per = m >= 32 ? 3 : 1;
            const size_t len = 5 + size_t(cols) * per;
            // need() also returns false at the end of the job; then the picture is built from the
            // bytes that came. n is at least 5 here, so the subtraction below can't go under zero.
            if (!need(len) && !final) return 0;
            Raster r = from_columns(p + 5, std::min(n, len) - 5, cols, per);
            r.kind = "ESC *";
            r.mode = m;
            // The modes differ in dot density. Enlarging the coarse ones, twice across for 0 and
            // 32 and three times down for the 8-dot modes, brings them to one common grid.
            r.scaleX = (m == 0 || m == 32) ? 2 : 1;
            r.scaleY = m < 32 ? 3 : 1;
            images_.push_back(std::move(r));
            // The strip goes into the line as a piece, not into items_, because text and other
            // strips may stand beside it. It appears in the result when the line is printed.
            Piece pc;
            pc.image = int(images_.size()) - 1;
            pc.style = style_;
            line_.push_back(pc);
            return std::min(n, len);
        }
        case '&': {  // user-defined characters: y c1 c2, then per character x and y * x bytes
            // The length is known only step by step: the width byte of one character tells where
            // the next begins. With y = 3, one character and x = 12 it is 5 + 1 + 36 = 42. If c2
            // is below c1 the loop doesn't run and the command is its five bytes.
            if (!need(5)) return cut;
            const unsigned y = p[2], c1 = p[3], c2 = p[4];
            size_t at = 5;
            for (unsigned c = c1; c <= c2 && c2 >= c1; ++c) {
                if (!need(at + 1)) return cut;
                at += 1 + size_t(y) * p[at];
                if (!need(at)) return cut;
            }
            return at;
        }
        case '(': {  // ESC ( x pL pH data
            if (!need(5)) return cut;
            const size_t len = 5 + u16(p + 3);
            return need(len) ? len : cut;
        }
        default:
            --known_;
            // One such sequence is enough for looks_foreign, whatever share of the job is
            // understood.
            if (op == GS || op == 0x1E) ++foreignMarks_;
            unknown(command_name(p, 2));
            return 2;
        }
    }

    if (lead == FS) {
        switch (op) {
        case '&': doubleByte_ = true; return 2;
        // Half a character waiting at this point is dropped; if lead_ stayed set, print_line would
        // add a U+FFFD for it.
        case '.':
            doubleByte_ = false;
            lead_ = 0;
            return 2;
        case '!':
        case '-':
        case 'C':
        case 'W': {
            // Sizes and underline of double-byte characters: the preview
            // draws those in the style ESC ! and GS ! give.
            return fixed(1) ? 3 : cut;
        }
        case 'S':
        case 'p': {
            if (!fixed(2)) return cut;
            if (op == 'p') {
                // Images are numbered from 1, and a number that isn't stored prints nothing. The
                // enlargement is set on a copy, so the stored image can be printed again at
                // another size.
                const unsigned k = p[2];
                if (k >= 1 && k <= nvBitImages_.size()) {
                    Raster r = nvBitImages_[k - 1];
                    r.scaleX = (p[3] & 1) ? 2 : 1;
                    r.scaleY = (p[3] & 2) ? 2 : 1;
                    add_image(std::move(r), false);
                }
            }
            return 4;
        }
        case '2': return fixed(2 + 72) ? 2 + 2 + 72 : cut;
        case 'q': {  // NV bit images: n, then per image x y (in 8-dot units) and x * y * 8 bytes, by columns
            if (!need(3)) return cut;
            const unsigned count = p[2];
            size_t at = 3;
            // Images collect in a local vector and replace the stored set when the last one is
            // read. If bytes are missing, the whole command is parsed again later, and until then
            // the old set stays as it was.
            std::vector<Raster> defined;
            for (unsigned i = 0; i < count; ++i) {
                if (!need(at + 4)) return cut;
                const unsigned x = u16(p + at), y = u16(p + at + 2);
                // x and y count units of 8 dots, so x * 8 columns of y bytes: x = 2, y = 1 is 16
                // by 8 dots in 16 bytes.
                const size_t len = size_t(x) * y * 8;
                if (!need(at + 4 + len)) return cut;
                Raster r = from_columns(p + at + 4, len, x * 8, y);
                r.kind = "FS q";
                defined.push_back(std::move(r));
                at += 4 + len;
            }
            nvBitImages_ = std::move(defined);
            return at;
        }
        case '(': {  // FS ( x pL pH data
            if (!need(5)) return cut;
            const size_t len = 5 + u16(p + 3);
            if (!need(len)) return cut;
            // FS ( C, function 48: the character encoding, 2 = UTF-8.
            if (p[2] == 'C' && len >= 7 && p[5] == 48) utf8_ = p[6] == 2 || p[6] == '2';
            return len;
        }
        default:
            --known_;
            unknown(command_name(p, 2));
            return 2;
        }
    }

    // GS
    switch (op) {
    case ':':
    case 'c': return 2;
    case '!':
    case 'B':
    case 'H':
    case 'f':
    case 'h':
    case 'w':
    case 'I':
    case 'r':
    case 'a':
    case 'E':
    case 'b':
    case 'j':
    case 'T':
    case '|':
    case '/': {
        if (!fixed(1)) return cut;
        const uint8_t v = p[2];
        switch (op) {
        case '!':
            // The high digit is the width and the low digit the height, both stored one less than
            // the factor: 0x11 gives 2 by 2 and 0x07 gives height 8.
            style_.width = uint8_t(((v >> 4) & 7) + 1);
            style_.height = uint8_t((v & 7) + 1);
            break;
        case 'B': style_.reverse = v & 1; break;
        // Barcode settings change the template bar_, which GS k copies, so barcodes already
        // printed keep theirs. Height 0 and a module outside 1 to 6 are ignored and leave the
        // former value.
        case 'H': bar_.hri = v & 3; break;
        case 'f': bar_.hriFont = (v & 1); break;
        case 'h':
            if (v) bar_.height = v;
            break;
        case 'w':
            if (v >= 1 && v <= 6) bar_.module = v;
            break;
        case 'I': ask(Request::PrinterId, v); break;
        case 'r': ask(Request::TransmitStatus, v); break;
        case 'a': ask(Request::AutoStatusBack, v); break;
        case '/':
            if (haveDownloaded_) {
                Raster r = downloaded_;
                r.scaleX = (v & 1) ? 2 : 1;
                r.scaleY = (v & 2) ? 2 : 1;
                add_image(std::move(r), false);
            }
            break;
        default: break;
        }
        return 3;
    }
    case 'L':
    case 'W':
    case 'P':
    case '$':
    case '\\': {
        if (!fixed(2)) return cut;
        if (op == 'L') leftMargin_ = u16(p + 2);
        if (op == 'W') printWidth_ = u16(p + 2);
        return 4;
    }
    case '^':
    case 'z': return fixed(3) ? 5 : cut;
    case 'g': return fixed(4) ? 6 : cut;
    case 'C': {  // counters
        if (!need(3)) return cut;
        const uint8_t f = p[2];
        if (f == '0' || f == '2') return fixed(3) ? 5 : cut;
        if (f == '1') return fixed(7) ? 9 : cut;
        if (f == ';') {
            unsigned semis = 0;
            // This form is text with five semicolons after the first: "1;9;1;1;1;" ends at index
            // 12, so the command takes 13 bytes. The limit of 40 bytes stops the search when a
            // semicolon is lost.
            for (size_t i = 3; i < 3 + 40; ++i) {
                if (!need(i + 1)) return cut;
                if (p[i] == ';' && ++semis == 5) return i + 1;
            }
            return 3 + 40;
        }
        --known_;
        unknown(command_name(p, 3));
        return 3;
    }
    case 'V': {
        if (!need(3)) return cut;
        const uint8_t m = p[2];
        size_t len = 3;
        bool partial = false;
        unsigned feed = 0;
        // The second group carries a feed before the cut. 1D 56 42 03 has m = 66, which is a
        // partial cut with feed 3, and takes four bytes.
        if (m == 0 || m == 48) partial = false;
        else if (m == 1 || m == 49) partial = true;
        else if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            if (!need(4)) return cut;
            len = 4;
            partial = m == 66 || m == 98 || m == 104;
            feed = p[3];
        } else {
            --known_;
            unknown("GS V (mode " + std::to_string(m) + ")");
            return 3;
        }
        print_line(false);
        // The feed is an item of its own between the last line and the cut, so the spacing of that
        // line isn't touched.
        if (feed) {
            Item f = layout_item(Item::Feed);
            f.spacing = feed;
            items_.push_back(f);
        }
        Item it = layout_item(Item::Cut);
        it.partial = partial;
        items_.push_back(it);
        ++cuts_;
        return len;
    }
    case 'k': {
        if (!need(3)) return cut;
        const uint8_t m = p[2];
        size_t start = 0, len = 0, total = 0;
        if (m <= 6) {
            // Data up to a NUL; longer than any barcode can be is a stream
            // that lost its NUL.
            size_t i = 3;
            for (; i < 3 + 256; ++i) {
                if (!need(i + 1)) return cut;
                if (p[i] == 0) break;
            }
            // Only the three command bytes are taken, so decoding goes on with the bytes behind
            // them instead of losing them to one broken barcode.
            if (i == 3 + 256) {
                --known_;
                unknown("GS k (no end)");
                return 3;
            }
            start = 3;
            len = i - 3;
            total = i + 1;
        } else if (m >= 65 && m <= 79) {
            // This form gives its length in a byte, so its data may contain NUL; that is why the
            // string is assigned with a length below.
            if (!need(4)) return cut;
            start = 4;
            len = p[3];
            total = 4 + len;
            if (!need(total)) return cut;
        } else {
            --known_;
            unknown("GS k (system " + std::to_string(m) + ")");
            return 3;
        }
        // Joins the settings in force with this data. The waiting line is printed before the Bar
        // item is added, and the index is taken after the push, so it points at this barcode.
        Barcode b = bar_;
        b.system = m;
        b.data.assign(reinterpret_cast<const char*>(p + start), len);
        print_line(false);
        barcodes_.push_back(b);
        Item it = layout_item(Item::Bar);
        it.index = int(barcodes_.size()) - 1;
        items_.push_back(it);
        return total;
    }
    case 'v': {
        if (!need(3)) return cut;
        if (p[2] != '0') {
            --known_;
            unknown(command_name(p, 3));
            return 3;
        }
        if (!need(8)) return cut;
        // The width is in bytes and the height in dots: 48 and 24 make 8 + 1152 = 1160 bytes for a
        // picture 384 dots wide.
        const unsigned wb = u16(p + 4), h = u16(p + 6);
        const size_t len = 8 + size_t(wb) * h;
        if (!need(len) && !final) return 0;
        Raster r = from_rows(p + 8, std::min(n, len) - 8, wb * 8, h);
        r.kind = "GS v 0";
        // The mask accepts the mode as a number or as its ASCII digit, since 0x30 & 3 is 0. Bit 0
        // doubles the width, bit 1 the height.
        r.mode = p[3] & 3;
        r.scaleX = (r.mode & 1) ? 2 : 1;
        r.scaleY = (r.mode & 2) ? 2 : 1;
        add_image(std::move(r), rasterBefore_);
        // Set after the picture is taken, so that a GS v 0 directly behind it can be joined to it.
        lastWasRaster_ = true;
        return std::min(n, len);
    }
    case '*': {  // downloaded bit image: x y in 8-dot units, x * y * 8 bytes by columns
        if (!need(4)) return cut;
        const size_t len = 4 + size_t(p[2]) * p[3] * 8;
        if (!need(len)) return cut;
        // Stored for GS / and not shown yet. A definition cut off by the end of the job returns
        // above and leaves the earlier image in place.
        downloaded_ = from_columns(p + 4, len - 4, p[2] * 8u, p[3]);
        downloaded_.kind = "GS *";
        haveDownloaded_ = true;
        return len;
    }
    case '(': {  // GS ( x pL pH data
        if (!need(5)) return cut;
        const size_t len = 5 + u16(p + 3);
        if (!need(len)) {
            if (!final) return 0;
            // At the end of the job the function gets the bytes that came, which may be fewer than
            // declared. The functions behind gs_paren therefore check the length themselves before
            // they read a field.
            gs_paren(p[2], p + 5, n - 5);
            return n;
        }
        gs_paren(p[2], p + 5, len - 5);
        return len;
    }
    case '8': {  // GS 8 L p1 p2 p3 p4 data: graphics with a 32-bit length
        if (!need(3)) return cut;
        if (p[2] != 'L') {
            --known_;
            unknown(command_name(p, 3));
            return 3;
        }
        if (!need(7)) return cut;
        const size_t declared = size_t(p[3]) | size_t(p[4]) << 8 | size_t(p[5]) << 16 | size_t(p[6]) << 24;
        const size_t len = 7 + declared;
        // The first test catches a sum that wraps around where size_t has 32 bits; without it a
        // huge declared length would pass as a short command.
        if (len < declared || !need(len)) {
            if (!final) return 0;
            graphics(p + 7, n - 7, declared);
            return n;
        }
        graphics(p + 7, declared, declared);
        return len;
    }
    default:
        --known_;
        unknown(command_name(p, 2));
        return 2;
    }
}

// Dispatches GS ( by its function letter, with d behind the length field. The whole command was
// already measured by the caller, so an unknown letter costs a count but doesn't put the decoder
// out of step.
void Decoder::gs_paren(uint8_t fn, const uint8_t* d, size_t len) {
    switch (fn) {
    case 'L': graphics(d, len, len); return;
    case 'k': code2d(d, len); return;
    case 'H':
        // Function 48: send back the four bytes once all before it printed.
        if (len == 6 && d[0] == 48 && d[1] == 48) {
            ++requests_;
            if (on_request) {
                Request r;
                r.kind = Request::ProcessId;
                // The four bytes go back unchanged so that the sender can match the answer to its
                // request. ask() has no room for them, so the request is built here.
                r.echo.assign(d + 2, d + 6);
                on_request(r);
            }
        }
        return;
    case 'A':
    case 'C':
    case 'D':
    case 'E':
    case 'K':
    case 'M':
    case 'N':
    case 'P':
    case 'Q':
    case 'z': return;  // settings and maintenance: nothing to show
    default: {
        --known_;
        const uint8_t name[3] = {GS, '(', fn};
        unknown(command_name(name, 3));
    }
    }
}

// m fn [parameters]: the graphics functions of GS ( L and GS 8 L.
void Decoder::graphics(const uint8_t* d, size_t len, size_t) {
    if (len < 2) return;
    const uint8_t fn = d[1];
    // Reads width and height and fails when they didn't arrive. A true result for offset 6 also
    // proves that len is at least 10, on which the subtractions below rely.
    auto header = [&](size_t at, unsigned* x, unsigned* y) {
        if (len < at + 4) return false;
        *x = u16(d + at);
        *y = u16(d + at + 2);
        return true;
    };
    unsigned x = 0, y = 0;
    switch (fn) {
    case 50:  // print the graphics buffer
        if (haveGraphics_) add_image(graphicsBuffer_, false);
        // A stored picture prints once: a second print function without new data adds nothing.
        haveGraphics_ = false;
        return;
    case 112:    // a bx by c xL xH yL yH data: store, raster form
    case 113: {  // the same by columns
        if (len < 6 || !header(6, &x, &y)) return;
        const uint8_t* data = d + 10;
        const size_t avail = len - 10;
        graphicsBuffer_ = fn == 112 ? from_rows(data, avail, x, y) : from_columns(data, avail, x, (y + 7) / 8);
        // Columns come in whole bytes, so a height of 20 is decoded as 24 rows. The height is then
        // set back to 20 and the spare rows are cut from bits.
        if (fn == 113) graphicsBuffer_.height = y;
        graphicsBuffer_.bits.resize(std::min(graphicsBuffer_.bits.size(),
                                             size_t(graphicsBuffer_.widthBytes) * graphicsBuffer_.height));
        graphicsBuffer_.kind = "GS ( L";
        graphicsBuffer_.scaleX = d[3] == 2 || d[3] == 50 ? 2 : 1;
        graphicsBuffer_.scaleY = d[4] == 2 || d[4] == 50 ? 2 : 1;
        haveGraphics_ = true;
        return;
    }
    case 67:    // a kc1 kc2 b xL xH yL yH c data: define NV graphics, raster form
    case 68:    // by columns
    case 83:    // define download graphics, raster form
    case 84: {  // by columns
        if (len < 6 || !header(6, &x, &y) || len < 11) return;
        // The two key characters form one number, "G1" giving 0x4731. NV and download graphics
        // have separate stores, so the same key may exist in both, and a new definition replaces
        // the old.
        const unsigned key = unsigned(d[3]) << 8 | d[4];
        const uint8_t* data = d + 11;
        const size_t avail = len - 11;
        const bool rows = fn == 67 || fn == 83;
        Raster r = rows ? from_rows(data, avail, x, y) : from_columns(data, avail, x, (y + 7) / 8);
        if (!rows) {
            r.height = y;
            r.bits.resize(std::min(r.bits.size(), size_t(r.widthBytes) * y));
        }
        r.kind = fn < 80 ? "GS ( L (NV)" : "GS ( L (download)";
        (fn < 80 ? nvGraphics_ : dlGraphics_)[key] = std::move(r);
        return;
    }
    case 69:    // kc1 kc2 x y: print NV graphics
    case 85: {  // print download graphics
        if (len < 6) return;
        auto& store = fn == 69 ? nvGraphics_ : dlGraphics_;
        auto it = store.find(unsigned(d[2]) << 8 | d[3]);
        if (it == store.end()) return;
        // A copy again, so the size given for this print doesn't change the stored picture. A key
        // that was not defined has already returned without an item.
        Raster r = it->second;
        r.scaleX = d[4] == 2 ? 2 : 1;
        r.scaleY = d[5] == 2 ? 2 : 1;
        add_image(std::move(r), false);
        return;
    }
    default: return;  // capacities, key lists, deletions, density
    }
}

// cn fn [parameters]: GS ( k.
void Decoder::code2d(const uint8_t* d, size_t len) {
    // Each symbol type has its own object, in which functions below 80 set options, 80 stores the
    // data and 81 prints. The object keeps its contents after printing, so another 81 prints the
    // same code again.
    if (len < 2) return;
    const uint8_t cn = d[0], fn = d[1];
    Code2D* c = cn == 48   ? &pdf_
                : cn == 49 ? &qr_
                : cn == 50 ? &maxi_
                : cn == 51 ? &databar_
                : cn == 52 ? nullptr
                : cn == 53 ? &aztec_
                : cn == 54 ? &matrix_
                           : nullptr;
    if (cn == 52) {  // composite symbols: known, stored and printed as one, not drawn
        composite_.kind = Code2D::Composite;
        // Composite data begins one byte later than that of the other symbols, at offset 4, so it
        // is stored here and skipped by the common branch below.
        if (fn == 80 && len > 4) composite_.data.assign(reinterpret_cast<const char*>(d + 4), len - 4);
        c = &composite_;
    }
    if (!c) {
        --known_;
        unknown("GS ( k (symbol " + std::to_string(cn) + ")");
        return;
    }
    const uint8_t a = len > 2 ? d[2] : 0, b = len > 3 ? d[3] : 0;
    if (fn == 80) {
        if (len >= 3 && cn != 52) c->data.assign(reinterpret_cast<const char*>(d + 3), len - 3);
        return;
    }
    if (fn == 81) {
        print_line(false);
        // Copied into codes_, so later settings for the same symbol type don't change a code
        // already printed.
        codes_.push_back(*c);
        Item it = layout_item(Item::Code);
        it.index = int(codes_.size()) - 1;
        items_.push_back(it);
        return;
    }
    if (len < 3) return;
    switch (cn) {
    case 49:  // QR
        if (fn == 65) c->model = a;
        if (fn == 67 && a >= 1 && a <= 16) c->module = a;
        // Levels arrive as the digits 48 to 51 and are kept as 0 to 3. Values out of range, here
        // and for the other symbols, leave the setting as it was.
        if (fn == 69 && a >= 48 && a <= 51) c->ecc = a - 48;
        break;
    case 48:  // PDF417
        if (fn == 65) c->columns = a;
        if (fn == 66) c->rows = a;
        if (fn == 67 && a >= 2 && a <= 8) c->module = a;
        if (fn == 68 && a >= 2 && a <= 8) c->rowHeight = a;
        // Only the form whose first parameter is 48 is used, which names a fixed level: 53 gives
        // level 5.
        if (fn == 69 && a == 48 && b >= 48 && b <= 56) c->ecc = b - 48;
        if (fn == 70) c->option = a & 1;
        break;
    case 50:  // MaxiCode
        if (fn == 65 && a >= 50 && a <= 54) c->model = a;
        break;
    case 51:  // GS1 DataBar 2-D
        if (fn == 67 && a >= 2 && a <= 8) c->module = a;
        break;
    case 53:  // Aztec
        if (fn == 66) c->option = a & 1;
        if (fn == 67) c->layers = a;
        if (fn == 68 && a >= 2 && a <= 16) c->module = a;
        if (fn == 69 && a >= 5 && a <= 95) c->ecc = a;
        break;
    case 54:  // DataMatrix
        if (fn == 66) {
            c->model = a & 1;
            c->layers = b;
            c->option = len > 4 ? d[4] : 0;
        }
        if (fn == 67 && a >= 2 && a <= 16) c->module = a;
        break;
    default: break;
    }
}

// Gives the text of the printed lines as UTF-8, one string per Line item. Pictures inside a line
// are left out, so a line made of strips alone is an empty string; text still waiting in line_
// isn't included.
std::vector<std::string> Decoder::lines() const {
    std::vector<std::string> out;
    for (const Item& it : items_) {
        if (it.type != Item::Line) continue;
        std::string s;
        for (const Piece& pc : it.pieces)
            if (pc.image < 0) append_utf8(&s, pc.cp);
        out.push_back(s);
    }
    return out;
}

bool Decoder::looks_foreign() const {
    if (foreignMarks_ > 0) return true;
    // At least three unknown commands, and at least half of the total: 3 unknown with 3 known
    // qualify, 3 with 4 don't. The minimum keeps one odd byte in a short job from raising the
    // warning.
    return unknown_ >= 3 && unknown_ * 2 >= known_ + unknown_;
}

namespace {

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "font B, 2x2, bold" for what differs from plain text in a line.
std::string style_words(const Item& it) {
    // Describes the line as a whole: one bold character makes it "bold", and the size is the
    // largest width and the largest height found, even if they come from different characters.
    bool fontB = false, bold = false, reverse = false, upside = false;
    unsigned underline = 0, w = 1, h = 1;
    for (const Piece& pc : it.pieces) {
        if (pc.image >= 0) continue;
        fontB |= pc.style.font == 1;
        bold |= pc.style.bold;
        reverse |= pc.style.reverse;
        upside |= pc.style.upsideDown;
        underline = std::max<unsigned>(underline, pc.style.underline);
        w = std::max<unsigned>(w, pc.style.width);
        h = std::max<unsigned>(h, pc.style.height);
    }
    std::vector<std::string> words;
    if (fontB) words.push_back("font B");
    if (w > 1 || h > 1) words.push_back(std::to_string(w) + "x" + std::to_string(h));
    if (bold) words.push_back("bold");
    if (underline) words.push_back(underline == 2 ? "underline 2" : "underline");
    if (reverse) words.push_back("reverse");
    if (upside) words.push_back("upside-down");
    if (it.align == 1) words.push_back("centre");
    if (it.align == 2) words.push_back("right");
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i ? ", " : "") + words[i];
    return s;
}

// Data as it can be read in one line: printable ASCII as it is, other
// bytes as \xNN.
std::string shown(const std::string& data) {
    std::string s;
    for (unsigned char c : data) {
        // Keeps an entry short enough for the fixed buffer of summary(). The test comes before a
        // byte is added, so the text can reach 124 characters before the dots.
        if (s.size() > 120) {
            s += "...";
            break;
        }
        // The backslash is written as \x5C, so a sequence in the output can't be confused with the
        // same characters in the data.
        if (c >= 0x20 && c < 0x7F && c != '\\') s += static_cast<char>(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

}  // namespace

std::string Decoder::summary() const {
    size_t lineCount = 0, pulses = 0;
    for (const Item& it : items_) {
        lineCount += it.type == Item::Line;
        pulses += it.type == Item::Pulse;
    }
    std::string s = plural(lineCount, "text line", "text lines") + ", " + plural(cuts_, "cut", "cuts") + ", " +
                    plural(images_.size(), "picture", "pictures") + ", " +
                    plural(barcodes_.size(), "barcode", "barcodes") + ", " +
                    plural(codes_.size(), "2-D code", "2-D codes") + ", " +
                    plural(pulses, "drawer pulse", "drawer pulses") + ", " +
                    plural(requests_, "status request", "status requests") + "\n";
    // A job of binary data can hold thousands of entries: show the first.
    size_t shownEntries = 0, skipped = 0;
    char buf[256];
    for (const Item& it : items_) {
        // Past the limit, items are just counted for the closing "more" line; the totals in the
        // first line still cover the whole job.
        if (shownEntries >= 60) {
            ++skipped;
            continue;
        }
        switch (it.type) {
        case Item::Line: {
            std::string t;
            bool picture = false;
            for (const Piece& pc : it.pieces) {
                if (pc.image >= 0) picture = true;
                else append_utf8(&t, pc.cp);
            }
            // A line with strips and nothing but spaces is listed as its pictures. When there is
            // real text as well, the text is shown, and the pictures appear in the total alone.
            if (picture && t.find_first_not_of(' ') == std::string::npos) {
                for (const Piece& pc : it.pieces)
                    if (pc.image >= 0) {
                        const Raster& r = images_[size_t(pc.image)];
                        std::snprintf(buf, sizeof buf, "  image %d: %u x %u dots (%s)\n", pc.image + 1,
                                      r.widthBytes * 8, r.height, r.kind);
                        s += buf;
                    }
                break;
            }
            if (t.size() > 160) t = t.substr(0, 160) + "...";
            // Style words for a blank line would describe nothing visible, so they are left out.
            const std::string words = t.find_first_not_of(' ') == std::string::npos ? "" : style_words(it);
            s += "  | " + t + (words.empty() ? "" : "    [" + words + "]") + "\n";
            break;
        }
        case Item::Image: {
            const Raster& r = images_[size_t(it.index)];
            std::snprintf(buf, sizeof buf, "  image %d: %u x %u dots (%s%s)%s\n", it.index + 1, r.widthBytes * 8,
                          r.height, r.kind, r.scaleX > 1 || r.scaleY > 1 ? ", enlarged" : "",
                          r.complete() ? "" : " (cut short)");
            s += buf;
            break;
        }
        case Item::Bar: {
            const Barcode& b = barcodes_[size_t(it.index)];
            std::snprintf(buf, sizeof buf, "  barcode %s \"%s\" (height %u, module %u)\n", barcode_name(b.system),
                          shown(b.data).c_str(), b.height, b.module);
            s += buf;
            break;
        }
        case Item::Code: {
            const Code2D& c = codes_[size_t(it.index)];
            std::snprintf(buf, sizeof buf, "  2-D code %s \"%s\" (module %u)\n", code2d_name(c.kind),
                          shown(c.data).c_str(), c.module);
            s += buf;
            break;
        }
        case Item::Cut: s += it.partial ? "  --- partial cut ---\n" : "  --- cut ---\n"; break;
        case Item::Pulse:
            std::snprintf(buf, sizeof buf, "  drawer pulse on pin %u: %u ms on, %u ms off\n", it.pin, it.onMs,
                          it.offMs);
            s += buf;
            break;
        // Continues the outer loop, so a feed neither prints an entry nor uses up one of the
        // sixty.
        case Item::Feed: continue;
        }
        ++shownEntries;
    }
    if (skipped) s += "  ... " + std::to_string(skipped) + " more\n";
    if (truncated_) s += "  " + plural(truncated_, "command", "commands") + " cut short by the end of the job\n";
    if (unknown_) {
        s += "  " + plural(unknown_, "unknown command", "unknown commands") + ":";
        size_t listed = 0;
        for (const auto& kv : unknownNames_) {
            // Binary data can produce a great many different names, so the list stops after
            // twelve; the total before it stays complete.
            if (++listed > 12) {
                s += " ...";
                break;
            }
            s += " " + kv.first + " (" + std::to_string(kv.second) + ")";
        }
        s += "\n";
    }
    if (looks_foreign())
        s += "  ! this job does not look like the command set this printer speaks: " + std::to_string(unknown_) +
             " of " + std::to_string(unknown_ + known_) +
             " commands are unknown; it may be written for another printer family\n";
    return s;
}

std::vector<uint8_t> raster_rows_to_bmp(const Raster& r, unsigned stride);

namespace {
// BMP fields are little-endian whatever the machine: 62 is written as 3E 00 here and as 3E 00 00
// 00 by put32.
void put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, unsigned x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
}  // namespace

std::vector<uint8_t> raster_to_bmp(const Raster& r) {
    // BMP rows are padded to a multiple of four bytes: 5 bytes of dots need a stride of 8.
    const unsigned stride = (r.widthBytes + 3) & ~3u;
    // Only the rows that arrived: a header may claim far more than was sent.
    const size_t arrived = r.widthBytes ? (r.bits.size() + r.widthBytes - 1) / r.widthBytes : 0;
    // The height is lowered in a copy. A row that arrived in part counts, since the division above
    // rounds up, and a width of 0 gives no rows instead of a division by zero.
    Raster shown = r;
    shown.height = static_cast<unsigned>(arrived < r.height ? arrived : r.height);
    return raster_rows_to_bmp(shown, stride);
}

// Writes a 1-bit BMP. The pixels start at 62: 14 bytes of file header, 40 of info header and two
// palette entries of 4. stride must be a multiple of four and at least widthBytes, or rows would
// be misaligned or cut.
std::vector<uint8_t> raster_rows_to_bmp(const Raster& r, unsigned stride) {
    const unsigned dataSize = stride * r.height;
    std::vector<uint8_t> v;
    v.reserve(62 + dataSize);
    v.push_back('B');
    v.push_back('M');
    put32(v, 62 + dataSize);
    put32(v, 0);
    put32(v, 62);
    put32(v, 40);
    put32(v, r.widthBytes * 8);
    put32(v, r.height);
    put16(v, 1);
    put16(v, 1);
    put32(v, 0);
    put32(v, dataSize);
    put32(v, 2835);
    put32(v, 2835);
    put32(v, 2);
    put32(v, 2);
    put32(v, 0x00FFFFFF);  // index 0: white paper
    put32(v, 0x00000000);  // index 1: a dot
    // A positive height in the header means that rows are stored bottom up, so the last one is
    // written first. The decrement inside the test lets the unsigned counter stop after row 0.
    for (unsigned y = r.height; y-- > 0;) {
        for (unsigned x = 0; x < stride; ++x) {
            size_t at = size_t(y) * r.widthBytes + x;
            // Padding and dots that never arrived are written as 0, which the palette makes white.
            // The first test also keeps the padding from picking up bytes of the next row.
            v.push_back(x < r.widthBytes && at < r.bits.size() ? r.bits[at] : 0);
        }
    }
    return v;
}

}  // namespace sim
