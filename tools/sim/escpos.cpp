// The decoder's frame: bytes in, text decoded through the code tables, the
// printed lines and pictures kept in order, and each command handed to the
// file of its lead byte (commands/).
#include "escpos.h"

#include "commands/command.h"
#include "sim_tables.h"

namespace sim {
namespace {

// Code points that the international character sets of ESC R put at
// 23 24 40 5B 5C 5D 5E 60 7B 7C 7D 7E.
const uint8_t kIntlAt[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
// The row is the number given to ESC R, the column the position of the byte in kIntlAt. In set 2,
// byte 0x5B is at position 3 and gives 0xC4.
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

void append_utf8(std::string* s, uint32_t cp) {
    // Surrogates and values past the Unicode range have no valid UTF-8 form, so they are replaced
    // before the length is chosen.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // The lead byte carries the high bits and each byte after it six more: 0xC4 becomes C3 84.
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

uint32_t decode_byte(uint8_t b, uint8_t table, uint8_t intl) {
    if (b < 0x80) {
        // A set number of 16 or more has no row in kIntl, and the byte then stays plain ASCII.
        if (intl < 16)
            for (int i = 0; i < 12; ++i)
                if (kIntlAt[i] == b) return kIntl[intl][i];
        return b;
    }
    // Tables are found by their id, not by position. Each holds only the upper half, hence b -
    // 0x80, and an id that is not listed gives the replacement character.
    for (int i = 0; i < tables::kCodePageCount; ++i)
        if (tables::kCodePageIds[i] == table) return tables::kCodePages[i][b - 0x80];
    return 0xFFFD;
}

// Puts back settings only: items, pictures, counters and the stored NV and download graphics
// survive. The constructor relies on it too, for the kinds and defaults that a plain Code2D does
// not have.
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
    // Has to be set, because a new Code2D starts with model 50.
    matrix_.model = 0;
    aztec_ = Code2D();
    aztec_.kind = Code2D::Aztec;
    aztec_.ecc = 23;
    databar_ = Code2D();
    databar_.kind = Code2D::DataBar;
    // Only the flag is dropped, which is enough: graphics() prints the buffer only while it is
    // set.
    haveGraphics_ = false;
    // Text not yet printed is lost here, so a caller that wants it kept must call print_line()
    // first.
    line_.clear();
}

void Decoder::feed(const uint8_t* data, size_t n) {
    pending_.insert(pending_.end(), data, data + n);
    // Without this test a long picture arriving in small pieces would be parsed from its start
    // again at every call.
    if (want_ && pending_.size() < want_) return;  // a long command is still arriving
    size_t at = 0;
    while (at < pending_.size()) {
        // A total left from the previous command would hold back the next feed() for no reason.
        want_ = 0;
        const size_t used = parse(pending_.data() + at, pending_.size() - at, false);
        if (!used) break;
        at += used;
    }
    // Erased once, after the loop, so that an unfinished command starts at pending_[0]; the test
    // of want_ against pending_.size() depends on that.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Decoder::finish() {
    // What is left is a command that never got all its bytes: it is taken
    // with what arrived (a picture keeps its rows), and counted.
    size_t at = 0;
    while (at < pending_.size()) {
        const size_t used = parse(pending_.data() + at, pending_.size() - at, true);
        // If parse() still takes nothing, all the rest is dropped, so the loop is sure to end.
        at += used ? used : pending_.size() - at;
    }
    pending_.clear();
    want_ = 0;
    // Half a character still shows as one replacement character. lead_ must be cleared before
    // print_line(), which would otherwise add a second one.
    if (lead_) char_in(0xFFFD, false);
    lead_ = 0;
    if (!utf8Bytes_.empty()) char_in(0xFFFD, false);
    utf8Bytes_.clear();
    print_line(false);
}

size_t Decoder::parse(const uint8_t* p, size_t n, bool final) {
    const uint8_t b = p[0];
    if (b >= 0x20) return text(p, n, final);
    // The flag is cleared before dispatch, so a line feed or any other control byte between two
    // raster bands ends the run. A command finds the old value in rasterBefore_.
    bool wasRaster = lastWasRaster_;
    lastWasRaster_ = false;
    switch (b) {
    case 0x0A: print_line(true); return 1;
    case 0x0D: return 1;  // carriage return: the line feed that follows prints
    case 0x00: return 1;  // padding
    case 0x09: {          // to the next multiple of 8 characters
        // Adds at least one space: from 3 pieces it fills up to 8, from 8 it goes on to 16.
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
        rasterBefore_ = wasRaster;
        const size_t used = command(p, n, final);
        // The same command is parsed again when more bytes arrive, and must then find the flag as
        // it was the first time.
        if (used == 0) lastWasRaster_ = wasRaster;  // nothing was taken yet
        return used;
    }
    default:
        unknown(command_name(p, 1));
        return 1;
    }
}

// Takes the whole run up to the next control byte and never waits for more. A character split
// between two calls is carried over in lead_ or utf8Bytes_.
size_t Decoder::text(const uint8_t* p, size_t n, bool) {
    size_t i = 0;
    lastWasRaster_ = false;
    for (; i < n && p[i] >= 0x20; ++i) {
        const uint8_t b = p[i];
        if (utf8_) {
            if (b < 0x80) {
                if (!utf8Bytes_.empty()) char_in(0xFFFD, false);
                utf8Bytes_.clear();
                char_in(b, false);
                continue;
            }
            if ((b & 0xC0) == 0x80 && utf8Bytes_.empty()) {
                char_in(0xFFFD, false);
                continue;
            }
            // A new lead byte cuts the unfinished sequence short: that one becomes a replacement
            // character, and this byte starts its own.
            if ((b & 0xC0) != 0x80 && !utf8Bytes_.empty()) {
                char_in(0xFFFD, false);
                utf8Bytes_.clear();
            }
            utf8Bytes_.push_back(b);
            const uint8_t first = utf8Bytes_[0];
            const size_t len = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (utf8Bytes_.size() < len) continue;
            // The mask keeps the payload bits of the lead byte. For E2 82 AC, len is 3 and the
            // mask 0x0F, which leaves 2; the next two bytes make it 0x82 and then 0x20AC.
            uint32_t cp = len == 1 ? 0xFFFD : first & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (utf8Bytes_[k] & 0x3F);
            utf8Bytes_.clear();
            char_in(cp, cp >= 0x1100);
            continue;
        }
        if (doubleByte_) {
            if (lead_) {
                uint32_t cp = 0xFFFD;
                // lead_ is only ever set to 0x81..0xFE, so the row index is in range. D6 D0 reads
                // row 85, column 144. A second byte outside the range is used up as well.
                if (b >= 0x40 && b <= 0xFE) cp = tables::kGbk[lead_ - 0x81][b - 0x40];
                lead_ = 0;
                char_in(cp, true);
                continue;
            }
            if (b >= 0x81 && b <= 0xFE) {
                lead_ = b;
                continue;
            }
        }
        char_in(decode_byte(b, codeTable_, intl_), false);
    }
    return i;
}

// The style is copied into the piece, so a style change in mid-line affects only the characters
// after it.
void Decoder::char_in(uint32_t cp, bool wide) {
    Piece pc;
    pc.cp = cp;
    pc.style = style_;
    pc.wide = wide;
    line_.push_back(pc);
}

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

// A line feed passes always = true, so an empty line still moves the paper. Callers that only
// flush text ahead of something else pass false and add no blank line.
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

void Decoder::add_image(Raster r, bool join) {
    print_line(false);
    // Joining needs the last item to be the last picture. Text flushed just above has become a
    // Line item by now and so prevents it.
    if (join && !images_.empty() && !items_.empty() && items_.back().type == Item::Image &&
        items_.back().index == int(images_.size()) - 1) {
        Raster& last = images_.back();
        // Rows are appended to the end of bits, so the earlier band must be full: 48 bytes by 24
        // rows needs 1152 bytes, and with fewer the new rows would shift.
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

void Decoder::ask(Request::Kind k, uint8_t n) {
    ++requests_;
    // The request is counted even when nobody listens. A handler must not call feed() from here,
    // as parsing still holds pointers into pending_.
    if (!on_request) return;
    Request r;
    r.kind = k;
    r.n = n;
    on_request(r);
}

void Decoder::unknown(const std::string& name) {
    ++unknown_;
    ++unknownNames_[name];
}

// One command starting at p[0] (DLE, ESC, FS, GS or DC2). Returns the bytes
// it takes, or 0 when more must arrive first.
size_t Decoder::command(const uint8_t* p, size_t n, bool final) {
    Command c{p, n, final, *this};
    if (!c.need(2)) return c.cut;
    // Counted before the handler runs; one that does not know the command takes it back and calls
    // unknown(), as code2d() does.
    ++known_;
    switch (p[0]) {
    case DC2: return dc2(c);
    case DLE: return dle(c);
    case ESC: return esc(c);
    case FS: return fs(c);
    default: return gs(c);
    }
}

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
    // At least three unknown commands, and at least half of the total: 3 unknown with 3 known is
    // foreign, 3 with 4 is not.
    return unknown_ >= 3 && unknown_ * 2 >= known_ + unknown_;
}

}  // namespace sim
