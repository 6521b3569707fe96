// GS commands: character sizes and reverse, barcode settings and barcodes
// (GS k), margins and print width, the status requests (GS I, GS r, GS a),
// counters, cuts (GS V), raster pictures (GS v 0), downloaded bit images
// (GS * and GS /), and the GS ( x family, whose graphics (GS ( L, GS 8 L)
// and 2-D codes (GS ( k) have files of their own.
#include "commands/command.h"

#include <algorithm>
#include <string>

namespace sim {

// Follows the same return rule as esc(). Commands whose data makes a picture are handled even if
// the job ends inside them, except GS *, which needs all its bytes.
size_t Decoder::gs(Command& c) {
    const uint8_t* p = c.p;
    const uint8_t op = p[1];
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
        if (!c.fixed(1)) return c.cut;
        const uint8_t v = p[2];
        switch (op) {
        case '!':
            // Each multiplier is stored as one less than its value, width in bits 4-6 and height
            // in bits 0-2: 0x21 gives width 3 and height 2.
            style_.width = uint8_t(((v >> 4) & 7) + 1);
            style_.height = uint8_t((v & 7) + 1);
            break;
        case 'B': style_.reverse = v & 1; break;
        case 'H': bar_.hri = v & 3; break;
        case 'f': bar_.hriFont = (v & 1); break;
        case 'h':
            // A zero height, like a module width outside 1 to 6 below, leaves the earlier setting
            // in force.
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
                // Scaling a copy keeps the stored image unscaled for the next GS /. Before any GS
                // * has arrived, nothing is printed.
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
        if (!c.fixed(2)) return c.cut;
        if (op == 'L') leftMargin_ = u16(p + 2);
        if (op == 'W') printWidth_ = u16(p + 2);
        return 4;
    }
    case '^':
    case 'z': return c.fixed(3) ? 5 : c.cut;
    case 'g': return c.fixed(4) ? 6 : c.cut;
    case 'C': {  // counters
        if (!c.need(3)) return c.cut;
        const uint8_t f = p[2];
        // The byte after GS C decides the length, so it must be read before the rest can be asked
        // for.
        if (f == '0' || f == '2') return c.fixed(3) ? 5 : c.cut;
        if (f == '1') return c.fixed(7) ? 9 : c.cut;
        if (f == ';') {
            unsigned semis = 0;
            for (size_t i = 3; i < 3 + 40; ++i) {
                if (!c.need(i + 1)) return c.cut;
                // This form is text that ends with the fifth semicolon after the leading one. The
                // search stops after 40 bytes, so a stream without them cannot hold the decoder
                // waiting for ever.
                if (p[i] == ';' && ++semis == 5) return i + 1;
            }
            return 3 + 40;
        }
        --known_;
        unknown(command_name(p, 3));
        return 3;
    }
    case 'V': {
        if (!c.need(3)) return c.cut;
        const uint8_t m = p[2];
        size_t len = 3;
        bool partial = false;
        unsigned feed = 0;
        if (m == 0 || m == 48) partial = false;
        else if (m == 1 || m == 49) partial = true;
        else if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            // Only these modes carry a fourth byte, the feed before the cut. Asking for it in
            // modes 0 and 1 would swallow the first byte of what follows.
            if (!c.need(4)) return c.cut;
            len = 4;
            partial = m == 66 || m == 98 || m == 104;
            feed = p[3];
        } else {
            --known_;
            unknown("GS V (mode " + std::to_string(m) + ")");
            return 3;
        }
        // The order of items is the order on paper: the pending line, then the feed, then the cut.
        print_line(false);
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
        if (!c.need(3)) return c.cut;
        const uint8_t m = p[2];
        size_t start = 0, len = 0, total = 0;
        if (m <= 6) {
            // Data up to a NUL; longer than any barcode can be is a stream
            // that lost its NUL.
            size_t i = 3;
            for (; i < 3 + 256; ++i) {
                // There is no length to rely on, so each byte is checked for before it is read.
                // For the data 123 and its NUL, i stops at 6, giving len 3 and total 7.
                if (!c.need(i + 1)) return c.cut;
                if (p[i] == 0) break;
            }
            if (i == 3 + 256) {
                // Only the three header bytes are dropped, so whatever follows is decoded afresh
                // instead of being lost with the barcode.
                --known_;
                unknown("GS k (no end)");
                return 3;
            }
            start = 3;
            len = i - 3;
            total = i + 1;
        } else if (m >= 65 && m <= 79) {
            if (!c.need(4)) return c.cut;
            start = 4;
            // In this form a count byte replaces the NUL, so the data may itself contain zero
            // bytes; that is why the string is assigned by length below.
            len = p[3];
            total = 4 + len;
            if (!c.need(total)) return c.cut;
        } else {
            --known_;
            unknown("GS k (system " + std::to_string(m) + ")");
            return 3;
        }
        // The settings are copied now, so a later GS h, GS w or GS H changes only the barcodes
        // after it.
        Barcode b = bar_;
        b.system = m;
        b.data.assign(reinterpret_cast<const char*>(p + start), len);
        // Text still waiting in the line came first in the job, so it must become an item ahead of
        // the barcode.
        print_line(false);
        barcodes_.push_back(b);
        Item it = layout_item(Item::Bar);
        it.index = int(barcodes_.size()) - 1;
        items_.push_back(it);
        return total;
    }
    case 'v': {
        if (!c.need(3)) return c.cut;
        if (p[2] != '0') {
            --known_;
            unknown(command_name(p, 3));
            return 3;
        }
        if (!c.need(8)) return c.cut;
        const unsigned wb = u16(p + 4), h = u16(p + 6);
        // The width comes in bytes and the height in dots: 48 by 100 makes 8 + 4800 bytes. The
        // width is passed on as wb * 8 dots, which from_rows turns back into wb bytes per row.
        const size_t len = 8 + size_t(wb) * h;
        // While the job runs, an incomplete picture waits; at its end the rows that arrived are
        // shown.
        if (!c.need(len) && !c.final) return 0;
        Raster r = from_rows(p + 8, std::min(c.n, len) - 8, wb * 8, h);
        r.kind = "GS v 0";
        r.mode = p[3] & 3;
        r.scaleX = (r.mode & 1) ? 2 : 1;
        r.scaleY = (r.mode & 2) ? 2 : 1;
        add_image(std::move(r), rasterBefore_);
        lastWasRaster_ = true;
        return std::min(c.n, len);
    }
    case '*': {  // downloaded bit image: x y in 8-dot units, x * y * 8 bytes by columns
        if (!c.need(4)) return c.cut;
        const size_t len = 4 + size_t(p[2]) * p[3] * 8;
        // Returning before the assignment means a definition cut short leaves the earlier image in
        // place.
        if (!c.need(len)) return c.cut;
        downloaded_ = from_columns(p + 4, len - 4, p[2] * 8u, p[3]);
        downloaded_.kind = "GS *";
        haveDownloaded_ = true;
        return len;
    }
    case '(': {  // GS ( x pL pH data
        if (!c.need(5)) return c.cut;
        const size_t len = 5 + u16(p + 3);
        if (!c.need(len)) {
            if (!c.final) return 0;
            // At the end of the job the handler gets the bytes that arrived, so it must go by the
            // length it is given and not by pL pH.
            gs_paren(p[2], p + 5, c.n - 5);
            return c.n;
        }
        gs_paren(p[2], p + 5, len - 5);
        return len;
    }
    case '8': {  // GS 8 L p1 p2 p3 p4 data: graphics with a 32-bit length
        if (!c.need(3)) return c.cut;
        if (p[2] != 'L') {
            --known_;
            unknown(command_name(p, 3));
            return 3;
        }
        if (!c.need(7)) return c.cut;
        const size_t declared = size_t(p[3]) | size_t(p[4]) << 8 | size_t(p[5]) << 16 | size_t(p[6]) << 24;
        const size_t len = 7 + declared;
        // Where size_t has 32 bits, adding 7 can wrap: 0xFFFFFFFF becomes 6. The comparison
        // catches this before need() could accept the small sum as a complete command.
        if (len < declared || !c.need(len)) {
            if (!c.final) return 0;
            // The arrived and the declared length are both passed, and differ only for a command
            // cut short.
            graphics(p + 7, c.n - 7, declared);
            return c.n;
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

// Takes the data after pL pH; gs() has already settled how many bytes the command consumes, so an
// ignored function is skipped whole.
void Decoder::gs_paren(uint8_t fn, const uint8_t* d, size_t len) {
    switch (fn) {
    case 'L': graphics(d, len, len); return;
    case 'k': code2d(d, len); return;
    case 'H':
        // Function 48: send back the four bytes once all before it printed.
        if (len == 6 && d[0] == 48 && d[1] == 48) {
            // The request is built here because it must carry the four bytes to echo, d[2] to
            // d[5]. It is counted even when no handler is set.
            ++requests_;
            if (on_request) {
                Request r;
                r.kind = Request::ProcessId;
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
        // The name is put together again because d starts after the header and no longer holds the
        // lead bytes.
        const uint8_t name[3] = {GS, '(', fn};
        unknown(command_name(name, 3));
    }
    }
}

}  // namespace sim
