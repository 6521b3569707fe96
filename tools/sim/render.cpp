/*
 * Draws a decoded print job as a grayscale picture of the paper, and builds the readable text of
 * Code 128 data. render walks the decoder's items in order, while a Painter holds the canvas and
 * the vertical position at which items draw and which they then advance. Lines are measured and
 * wrapped before their glyphs and rasters are painted. Barcodes and 2-D codes go through the
 * encoder in the options, or become labelled outlines when there is none. The shared report
 * collects what was outlined or left out, and its cutOff flag ends the walk at the height limit.
 */
#include "render.h"

#include <algorithm>
#include <cstdio>

#include "sim_tables.h"

namespace sim {
namespace {

// Gray levels from 0 for black to 255 for white; kMark draws cut lines and kOutline the frames
// that stand in for codes.
constexpr uint8_t kDot = 0, kPaper = 255, kMark = 160, kOutline = 110;

// Binary search for the first entry not below cp, so the map must be sorted by code point. Returns
// the glyph number stored beside it, or -1 when cp is absent or the map is empty.
int glyph_index(const uint32_t (*map)[2], size_t n, uint32_t cp) {
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (map[mid][0] < cp) lo = mid + 1;
        else hi = mid;
    }
    return lo < n && map[lo][0] == cp ? int(map[lo][1]) : -1;
}

// Each row is an integer whose highest used bit is the leftmost dot, hence the shift by width - 1
// - x. Positions outside the bitmap read as blank, which lets glyph() ask for row -1 of font B.
bool glyph_dot(int font, int glyph, int x, int y) {
    if (x < 0 || y < 0) return false;
    if (font == 0) {
        if (x >= tables::kFontAWidth || y >= tables::kFontAHeight) return false;
        return (tables::kFontARows[glyph][y] >> (tables::kFontAWidth - 1 - x)) & 1;
    }
    if (x >= tables::kFontBWidth || y >= tables::kFontBHeight) return false;
    return (tables::kFontBRows[glyph][y] >> (tables::kFontBWidth - 1 - x)) & 1;
}

int find_glyph(int font, uint32_t cp) {
    int g = font == 0 ? glyph_index(tables::kFontAMap, sizeof tables::kFontAMap / sizeof tables::kFontAMap[0], cp)
                      : glyph_index(tables::kFontBMap, sizeof tables::kFontBMap / sizeof tables::kFontBMap[0], cp);
    // A missing character falls back to U+FFFD. The test on cp ends the recursion when the font
    // lacks that glyph too, and -1 is returned.
    if (g < 0 && cp != 0xFFFD) g = find_glyph(font, 0xFFFD);
    return g;
}

// The printer's cells: font A 12 x 24, font B 9 x 17.
int cell_w(int font) { return font == 0 ? 12 : 9; }
int cell_h(int font) { return font == 0 ? 24 : 17; }

// Owns the canvas and the current paper position. Drawing never moves y_; the caller advances it
// afterwards, so several pieces can share one line. Options and report are held by reference and
// pointer and must outlive the Painter.
class Painter {
public:
    Painter(const RenderOptions& o, RenderReport* r) : o_(o), report_(r) {
        c_.width = o.paper + 2 * o.margin;
        y_ = o.top;
    }

    // Leaves 16 rows below the last position, then trims the surplus that grow() added in advance.
    // The canvas is moved out, so this is the last call on a Painter.
    Canvas done() {
        const unsigned rows = y_ + 16;
        grow(rows);
        if (rows < c_.height) {
            c_.height = rows;
            c_.gray.resize(size_t(rows) * c_.width);
        }
        return std::move(c_);
    }

    // The flag lives in the report, so a report passed in with cutOff already set would stop the
    // drawing before the first item.
    bool full() const { return report_->cutOff; }
    unsigned y() const { return y_; }
    void advance(unsigned dots) {
        y_ += dots;
        // Ending exactly at maxHeight is not a cut-off; only going past it is, and the position
        // then stays at the limit.
        if (y_ > o_.maxHeight) {
            y_ = o_.maxHeight;
            report_->cutOff = true;
        }
    }

    // Sets a dot at printable-area coordinates.
    void set(long x, long y, uint8_t v = kDot) {
        // Clipping comes before grow(), since a negative y would turn into a huge row count. Dots
        // beyond the paper width are dropped, so the side margins stay blank.
        if (x < 0 || y < 0 || x >= long(o_.paper) || y >= long(o_.maxHeight)) return;
        grow(unsigned(y) + 1);
        c_.gray[size_t(y) * c_.width + o_.margin + size_t(x)] = v;
    }
    void box(long x, long y, long w, long h, uint8_t v) {
        for (long yy = y; yy < y + h; ++yy)
            for (long xx = x; xx < x + w; ++xx) set(xx, yy, v);
    }
    void frame(long x, long y, long w, long h, uint8_t v) {
        box(x, y, w, 2, v);
        box(x, y + h - 2, w, 2, v);
        box(x, y, 2, h, v);
        box(x + w - 2, y, 2, h, v);
    }

    // One character cell, its bottom at `bottom`.
    void glyph(const Piece& pc, long x, long bottom, unsigned charSpacing) {
        const int f = pc.style.font;
        const int mw = pc.style.width, mh = pc.style.height;
        const int cells = pc.wide ? 2 : 1;
        // Character spacing belongs to the cell and is scaled with it: font A at double width with
        // spacing 2 gives (12 + 2) * 2 = 28 dots. Underline and reverse therefore cover the
        // spacing too.
        const int w = (cell_w(f) * cells + int(charSpacing)) * mw, h = cell_h(f) * mh;
        std::vector<uint8_t> cell(size_t(w) * h, 0);
        const int g = pc.wide ? -1 : find_glyph(f, pc.cp);
        const int offY = f == 0 ? 0 : 1;  // font B's 16 rows sit in a 17-row cell
        if (g >= 0) {
            for (int gy = 0; gy < cell_h(f); ++gy)
                for (int gx = 0; gx < cell_w(f); ++gx) {
                    if (!glyph_dot(f, g, gx, gy - offY)) continue;
                    for (int sy = 0; sy < mh; ++sy)
                        for (int sx = 0; sx < mw; ++sx) {
                            cell[size_t(gy * mh + sy) * w + gx * mw + sx] = 1;
                            // Emphasis prints each dot twice, one dot apart.
                            if (pc.style.bold && gx * mw + sx + 1 < w) cell[size_t(gy * mh + sy) * w + gx * mw + sx + 1] = 1;
                        }
                }
        } else if (pc.cp != ' ') {
            // A double-byte character: the bitmap font has no such glyphs,
            // so its cell is shown as a hollow square.
            const int bw = cell_w(f) * cells * mw, bh = h;
            // The square is inset by two scaled dots and its line is one scaled dot thick. A wide
            // font A cell at normal size is 24 x 24, so the square spans dots 2 to 21 each way.
            // Spacing is left out of it.
            for (int yy = 2 * mh; yy < bh - 2 * mh; ++yy)
                for (int xx = 2 * mw; xx < bw - 2 * mw; ++xx)
                    if (yy < 3 * mh || yy >= bh - 3 * mh || xx < 3 * mw || xx >= bw - 3 * mw) cell[size_t(yy) * w + xx] = 1;
        }
        if (pc.style.underline)
            for (int yy = h - pc.style.underline; yy < h; ++yy)
                for (int xx = 0; xx < w; ++xx) cell[size_t(yy) * w + xx] = 1;
        // Inverting after the underline makes the underline white on black in a reversed cell.
        if (pc.style.reverse)
            for (auto& v : cell) v ^= 1;
        // The cell is stored row by row, so reversing the whole array turns it by 180 degrees. It
        // comes last so that the underline and spacing turn with the character.
        if (pc.style.upsideDown) std::reverse(cell.begin(), cell.end());
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx)
                if (cell[size_t(yy) * w + xx]) set(x + xx, bottom - h + yy);
    }

    void raster(const Raster& r, long x, long top, long maxWidth) {
        // Counts the rows for which data came, a started row included, up to the declared height.
        // With 72 bytes per row and 150 bytes received that is 3 rows, the last holding only 6
        // bytes. A zero row width is kept away from the division.
        const unsigned arrived = r.widthBytes ? unsigned(std::min<size_t>(r.height, r.bits.size() / r.widthBytes +
                                                                                     (r.bits.size() % r.widthBytes != 0)))
                                              : 0;
        for (unsigned yy = 0; yy < arrived; ++yy)
            for (unsigned bx = 0; bx < r.widthBytes; ++bx) {
                const size_t at = size_t(yy) * r.widthBytes + bx;
                if (at >= r.bits.size()) break;
                const uint8_t byte = r.bits[at];
                if (!byte) continue;
                for (unsigned k = 0; k < 8; ++k) {
                    if (!(byte & (0x80 >> k))) continue;
                    const long px = long(bx * 8 + k) * r.scaleX;
                    // Tests the left edge of the scaled dot; one that starts inside maxWidth is
                    // drawn whole, and set() clips it at the paper's edge.
                    if (px >= maxWidth) break;
                    box(x + px, top + long(yy) * r.scaleY, r.scaleX, r.scaleY, kDot);
                }
            }
    }

    const RenderOptions& o_;
    RenderReport* report_;

private:
    void grow(unsigned rows) {
        rows = std::min(rows, o_.maxHeight + 16);
        // Grows by half plus 256 rows to avoid a resize for every new row: from empty to 256, then
        // to 640, but never beyond maxHeight + 16. New rows start as blank paper.
        if (rows <= c_.height) return;
        // Grow in steps: the canvas is written top to bottom.
        const unsigned target = std::min(std::max(rows, c_.height + c_.height / 2 + 256), o_.maxHeight + 16);
        c_.gray.resize(size_t(target) * c_.width, kPaper);
        c_.height = target;
    }

    Canvas c_;
    unsigned y_ = 0;
};

// Returns the left edge for content of the given width. On 576 dots of paper without margin or
// print width, 300 dots start at 138 when centred (align 1) and at 276 when right-aligned (align
// 2). Content wider than the space starts at the left margin.
long aligned_x(const Item& it, long width, const RenderOptions& o) {
    const long left = std::min<long>(it.leftMargin, o.paper);
    long avail = long(o.paper) - left;
    if (it.printWidth) avail = std::min<long>(avail, it.printWidth);
    long x = left;
    if (it.align == 1) x += std::max<long>(0, (avail - width) / 2);
    if (it.align == 2) x += std::max<long>(0, avail - width);
    return x;
}

// Uses the same margin and print width limits as aligned_x, but returns at least 1, even when the
// left margin takes up the whole paper.
long avail_width(const Item& it, const RenderOptions& o) {
    const long left = std::min<long>(it.leftMargin, o.paper);
    long avail = long(o.paper) - left;
    if (it.printWidth) avail = std::min<long>(avail, it.printWidth);
    return std::max<long>(avail, 1);
}

struct Extent {
    long w, h;
};

// The size a piece takes on its line. For text it must match the cell that Painter::glyph builds,
// or neighbours would overlap or drift apart. An image counts with its declared height, even if
// fewer rows arrived.
Extent piece_extent(const Piece& pc, const Decoder& d, unsigned charSpacing) {
    if (pc.image >= 0) {
        const Raster& r = d.images()[size_t(pc.image)];
        return {long(r.widthBytes) * 8 * long(r.scaleX), long(r.height) * long(r.scaleY)};
    }
    const int f = pc.style.font;
    return {long(cell_w(f) * (pc.wide ? 2 : 1) + long(charSpacing)) * pc.style.width, long(cell_h(f)) * pc.style.height};
}

// Takes each byte as one code point, so this suits single-byte text; a multi-byte UTF-8 character
// would show as several glyphs.
void text_line(Painter& p, const std::string& text, int font, long x, long bottom) {
    Piece pc;
    pc.style.font = uint8_t(font);
    for (unsigned char ch : text) {
        pc.cp = ch;
        p.glyph(pc, x, bottom, 0);
        x += cell_w(font);
    }
}

void draw_line(Painter& p, const Item& it, const Decoder& d) {
    const long avail = avail_width(it, p.o_);
    size_t i = 0;
    // An empty line still feeds the paper by its line spacing.
    if (it.pieces.empty()) {
        p.advance(it.spacing);
        return;
    }
    // Text longer than the line wraps onto the next, as the printer's
    // buffer prints when it is full.
    while (i < it.pieces.size() && !p.full()) {
        size_t j = i;
        long w = 0, h = 0;
        while (j < it.pieces.size()) {
            const Extent e = piece_extent(it.pieces[j], d, it.charSpacing);
            // The first piece is taken whatever its width. Without the j > i test, a piece wider
            // than the line would leave j at i and the outer loop would never end.
            if (j > i && w + e.w > avail) break;
            w += e.w;
            h = std::max(h, e.h);
            ++j;
        }
        long x = aligned_x(it, std::min(w, avail), p.o_);
        // Pieces of different heights stand on a common bottom edge, set by the tallest piece of
        // this wrapped line.
        const long bottom = long(p.y()) + h;
        for (size_t k = i; k < j; ++k) {
            const Piece& pc = it.pieces[k];
            const Extent e = piece_extent(pc, d, it.charSpacing);
            if (pc.image >= 0) p.raster(d.images()[size_t(pc.image)], x, bottom - e.h, long(p.o_.paper) - x);
            else p.glyph(pc, x, bottom, it.charSpacing);
            x += e.w;
        }
        // Tall content overrides the line spacing: a 48-dot character with spacing 30 moves the
        // paper 48 dots, a 24-dot one moves it 30.
        p.advance(unsigned(std::max<long>(h, it.spacing)));
        i = j;
    }
}

// A positive barHeight is the height of the whole symbol; with zero, each row takes its height
// from the modules.
void draw_modules(Painter& p, const Modules& m, long x, long top, long moduleW, long moduleH, long barHeight) {
    long y = top;
    for (unsigned r = 0; r < m.rows; ++r) {
        long rowH = barHeight > 0 ? barHeight : moduleH;
        if (barHeight > 0 && m.rows > 1) {
            unsigned total = 0;
            for (unsigned h : m.rowHeight) total += h ? h : 1;
            // Rows share the bar height by weight, a weight of 0 counting as 1: weights 3 and 1
            // split 100 dots into 75 and 25. The division rounds down, so three equal rows get 33
            // each.
            rowH = barHeight * long(r < m.rowHeight.size() && m.rowHeight[r] ? m.rowHeight[r] : 1) / long(total ? total : 1);
        } else if (barHeight <= 0 && r < m.rowHeight.size() && m.rowHeight[r] > 1 && moduleH == moduleW) {
            rowH = moduleW * long(m.rowHeight[r]);
        }
        // Hexagonal symbols set every second row half a module to the right; draw_code adds that
        // half module to the width.
        const long shift = m.hexagonal && (r % 2) ? moduleW / 2 : 0;
        for (unsigned c = 0; c < m.width; ++c)
            if (m.on[size_t(r) * m.width + c]) p.box(x + shift + long(c) * moduleW, y, moduleW, rowH, kDot);
        y += rowH;
    }
}

void outline(Painter& p, const Item& it, const std::string& label, long w, long h) {
    const long x = aligned_x(it, w, p.o_);
    const long top = long(p.y());
    p.frame(x, top, w, h, kOutline);
    // Cuts the label to the font B characters that fit inside the frame: (300 - 8) / 9 = 32 for a
    // barcode, (160 - 8) / 9 = 16 for a 2-D code.
    std::string t = label.substr(0, size_t(std::max<long>(1, (w - 8) / 9)));
    text_line(p, t, 1, x + 4, top + 4 + 17);
    p.advance(unsigned(h) + 4);
}

void draw_bar(Painter& p, const Item& it, const Decoder& d) {
    const Barcode& b = d.barcodes()[size_t(it.index)];
    const std::string name = barcode_name(b.system);
    const RenderOptions& o = p.o_;
    if (!o.encoder) {
        ++p.report_->outlined;
        outline(p, it, name + " " + b.data, 300, long(b.height));
        return;
    }
    Modules m;
    std::string why;
    // A barcode the encoder refuses, or one wider than the line, leaves a note and moves no paper.
    // Both checks come before any drawing, so no partial symbol appears.
    if (!o.encoder->barcode(b, &m, &why)) {
        p.report_->notes.push_back("barcode " + name + " not printed: " + why);
        return;
    }
    const long w = long(m.width) * b.module;
    if (w > avail_width(it, o)) {
        p.report_->notes.push_back("barcode " + name + " not printed: " + std::to_string(w) +
                                   " dots wide, wider than the line");
        return;
    }
    const long x = aligned_x(it, w, o);
    const int font = b.hriFont;
    const long hriW = long(m.text.size()) * cell_w(font);
    // Centres the text on the bars; text wider than the bars starts at their left edge.
    const long hriX = x + std::max<long>(0, (w - hriW) / 2);
    // hri is a pair of flags: bit 0 puts the text above the bars, bit 1 below, and 3 does both.
    if (b.hri & 1) {
        text_line(p, m.text, font, hriX, long(p.y()) + cell_h(font));
        p.advance(unsigned(cell_h(font)) + 2);
    }
    draw_modules(p, m, x, long(p.y()), b.module, b.module, long(b.height));
    p.advance(b.height);
    if (b.hri & 2) {
        p.advance(2);
        text_line(p, m.text, font, hriX, long(p.y()) + cell_h(font));
        p.advance(unsigned(cell_h(font)));
    }
}

void draw_code(Painter& p, const Item& it, const Decoder& d) {
    const Code2D& c = d.codes()[size_t(it.index)];
    const RenderOptions& o = p.o_;
    if (!o.encoder) {
        ++p.report_->outlined;
        outline(p, it, std::string(code2d_name(c.kind)) + " " + c.data, 160, 160);
        return;
    }
    Modules m;
    std::string why;
    if (!o.encoder->code2d(c, &m, &why)) {
        p.report_->notes.push_back(std::string("2-D code ") + code2d_name(c.kind) + " not printed: " + why);
        return;
    }
    const long mw = c.kind == Code2D::MaxiCode ? 4 : long(c.module);
    // Only PDF417 has a row height separate from its module width: module 3 with rowHeight 3 gives
    // rows 9 dots high.
    const long mh = c.kind == Code2D::Pdf417 ? mw * long(c.rowHeight) : mw;
    const long w = long(m.width) * mw + (m.hexagonal ? mw / 2 : 0);
    if (w > avail_width(it, o)) {
        p.report_->notes.push_back(std::string("2-D code ") + code2d_name(c.kind) + " not printed: " +
                                   std::to_string(w) + " dots wide, wider than the line");
        return;
    }
    const long x = aligned_x(it, w, o);
    long h = 0;
    // For the other kinds this repeats the row heights that draw_modules uses: module 3 and a row
    // height of 4 add 12 dots.
    for (unsigned r = 0; r < m.rows; ++r) h += (c.kind == Code2D::Pdf417 || r >= m.rowHeight.size() || m.rowHeight[r] <= 1) ? mh : mw * long(m.rowHeight[r]);
    draw_modules(p, m, x, long(p.y()), mw, mh, 0);
    p.advance(unsigned(h));
}

}  // namespace

Canvas render(const Decoder& d, const RenderOptions& o, RenderReport* report) {
    RenderReport ignored;
    // A local report stands in for a null one, so the drawing code can write to it without checks.
    if (!report) report = &ignored;
    Painter p(o, report);
    for (const Item& it : d.items()) {
        if (p.full()) break;
        switch (it.type) {
        case Item::Line: draw_line(p, it, d); break;
        case Item::Feed: p.advance(it.spacing); break;
        case Item::Image: {
            const Raster& r = d.images()[size_t(it.index)];
            const long w = std::min<long>(long(r.widthBytes) * 8 * r.scaleX, avail_width(it, o));
            const long x = aligned_x(it, w, o);
            // The same row count as in Painter::raster, so the paper moves only past rows that
            // were drawn and a truncated image leaves no gap.
            const unsigned arrived = r.widthBytes ? unsigned(std::min<size_t>(r.height, (r.bits.size() + r.widthBytes - 1) / r.widthBytes)) : 0;
            p.raster(r, x, long(p.y()), long(o.paper) - x);
            p.advance(arrived * r.scaleY);
            break;
        }
        case Item::Bar: draw_bar(p, it, d); break;
        case Item::Code: draw_code(p, it, d); break;
        case Item::Cut: {
            p.advance(6);
            const long y = long(p.y());
            for (long x = -long(o.margin); x < long(o.paper + o.margin); ++x) {
                // A partial cut shows as 3 dots on and 5 off, a full cut as 12 on and 6 off.
                const bool on = it.partial ? (x & 7) < 3 : (x % 18 + 18) % 18 < 12;
                // A partial cut leaves the middle of the paper standing.
                const bool gap = it.partial && x > long(o.paper) / 2 - 24 && x < long(o.paper) / 2 + 24;
                if (on && !gap) {
                    p.box(x, y, 1, 2, kMark);
                }
            }
            p.advance(10);
            break;
        }
        case Item::Pulse: break;
        }
    }
    // The note is added here, after the walk, so it appears once however many items were skipped.
    if (report->cutOff) report->notes.push_back("the preview stops after " + std::to_string(o.maxHeight) + " dots of paper");
    return p.done();
}

// Builds the text to print beside a Code 128 symbol from data with {-escapes. Code set B applies
// until a selector changes it. For example, "{BAB{C" followed by the bytes 12 and 34 gives
// "AB1234".
std::string code128_text(const std::string& data) {
    std::string out;
    char set = 'B';
    size_t i = 0;
    if (data.size() >= 2 && data[0] == '{' && (data[1] == 'A' || data[1] == 'B' || data[1] == 'C')) {
        set = data[1];
        i = 2;
    }
    for (; i < data.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(data[i]);
        // A { as the last byte has no partner and is not treated as an escape.
        if (ch == '{' && i + 1 < data.size()) {
            const char f = data[i + 1];
            ++i;
            if (f == 'A' || f == 'B' || f == 'C') set = f;
            else if (f == '{') out += '{';
            // {S shift and {1..{4 function codes carry no character.
            continue;
        }
        if (set == 'C') {
            // In set C a byte is a number that stands for two digits, so 5 prints as "05". The
            // remainder keeps it to two digits, which fit the buffer with the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02u", ch % 100u);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

}  // namespace sim
