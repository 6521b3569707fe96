// ESC commands: reset, character styles, line spacing and feeds, alignment,
// code tables and international sets, print positions, tabs, partial cuts,
// drawer pulses, column images (ESC *), user-defined characters, and the
// sensor requests (ESC v, ESC u).
#include "commands/command.h"

#include <algorithm>
#include <string>

namespace sim {

// Returns how many bytes the command took. When need() or fixed() says no, cut is 0 while more may
// come and everything left at the end of the job. p[1] is read unchecked, so the caller must have
// two bytes ready.
size_t Decoder::esc(Command& c) {
    const uint8_t* p = c.p;
    const uint8_t op = p[1];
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
    case 'i':
    case 'm': {
        // Pending text has to become an item before the cut does, or it would land on the next
        // receipt.
        print_line(false);
        Item it = layout_item(Item::Cut);
        it.partial = true;
        items_.push_back(it);
        ++cuts_;
        return 2;
    }
    // Every command with one parameter byte is listed here, even those without effect below, so
    // that the parameter is consumed and not read as text.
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
        if (!c.fixed(1)) return c.cut;
        const uint8_t v = p[2];
        switch (op) {
        case '!':
            // One byte replaces all five settings: 0x31 selects font 1 at double height and width,
            // and also turns bold and underline off.
            style_.font = v & 1;
            style_.bold = v & 0x08;
            style_.height = (v & 0x10) ? 2 : 1;
            style_.width = (v & 0x20) ? 2 : 1;
            style_.underline = (v & 0x80) ? 1 : 0;
            break;
        case '-': style_.underline = (v == 1 || v == '1') ? 1 : (v == 2 || v == '2') ? 2 : 0; break;
        case 'E':
        case 'G': style_.bold = v & 1; break;
        case 'M': style_.font = (v == 0 || v == '0') ? 0 : 1; break;
        case 'a': align_ = (v == 1 || v == '1') ? 1 : (v == 2 || v == '2') ? 2 : 0; break;
        case '3': lineSpacing_ = v; break;
        case 'J':
            if (line_.empty()) {
                Item it = layout_item(Item::Feed);
                it.spacing = v;
                items_.push_back(it);
            } else {
                // The pending line is printed with v in place of the line spacing, which is then
                // restored because ESC J applies once.
                const unsigned keep = lineSpacing_;
                lineSpacing_ = v;
                print_line(false);
                lineSpacing_ = keep;
            }
            break;
        case 'd': {
            const unsigned keep = lineSpacing_;
            if (!line_.empty()) {
                // The feed is folded into the printed line's spacing: at 30 dots, v = 3 gives 90.
                // With v = 0 a pending line is still printed, while an empty one adds nothing.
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
        if (!c.fixed(2)) return c.cut;
        int target = int(u16(p + 2));
        unsigned x = 0;
        // The current position is not stored, so it is summed from the pieces in the line: 12 dots
        // per character, or 9 in the other font, times its width, and doubled for a wide one.
        for (const Piece& pc : line_) x += (pc.style.font ? 9 : 12) * pc.style.width * (pc.wide ? 2 : 1);
        // The offset is signed: 0xFFF6 means 10 dots to the left.
        if (op == '\\') target = int(x) + int(int16_t(u16(p + 2)));
        // Moves are made with whole spaces, so from 24 a target of 30 ends at 36 in plain 12-dot
        // style, and a target to the left does nothing. The limit on pieces bounds what one large
        // position can add.
        while (int(x) < target && line_.size() < 1024) {
            char_in(' ', false);
            x += (style_.font ? 9 : 12) * style_.width;
        }
        return 4;
    }
    case 'c':
    case 'B':
    case '8': return c.fixed(2) ? 4 : c.cut;
    case 'p':
    case '7': {
        if (!c.fixed(3)) return c.cut;
        if (op == 'p') {
            print_line(false);
            Item it = layout_item(Item::Pulse);
            it.pin = (p[2] & 1) ? 5 : 2;
            it.onMs = unsigned(p[3]) * 2;
            it.offMs = unsigned(p[4]) * 2;
            items_.push_back(it);
        }
        return 5;
    }
    case 'W': return c.fixed(8) ? 10 : c.cut;
    case 'D': {  // tab positions, up to 32, ending with NUL
        // The list's length is known only at its NUL, so bytes are asked for one at a time. If the
        // 33rd is no NUL, it is left to be decoded as the next command or text.
        for (size_t i = 2; i < 2 + 33; ++i) {
            if (!c.need(i + 1)) return c.cut;
            if (p[i] == 0) return i + 1;
        }
        return 2 + 32;
    }
    case '*': {
        if (!c.need(5)) return c.cut;
        const uint8_t m = p[2];
        const unsigned cols = u16(p + 3);
        if (m != 0 && m != 1 && m != 32 && m != 33) {
            // The mode decides the bytes per column, so without a known one the data length cannot
            // be worked out and only the five header bytes are taken.
            --known_;
            unknown("ESC * (mode " + std::to_string(m) + ")");
            return 5;
        }
        const unsigned per = m >= 32 ? 3 : 1;
        const size_t len = 5 + size_t(cols) * per;
        // 100 columns in mode 33 need 5 + 300 bytes. At the end of the job a short image is still
        // drawn from what came, after need() has counted it as truncated.
        if (!c.need(len) && !c.final) return 0;
        Raster r = from_columns(p + 5, std::min(c.n, len) - 5, cols, per);
        r.kind = "ESC *";
        r.mode = m;
        // The scales bring the modes to one dot grid: 8 rows times 3 are as tall as the 24 rows of
        // modes 32 and 33.
        r.scaleX = (m == 0 || m == 32) ? 2 : 1;
        r.scaleY = m < 32 ? 3 : 1;
        images_.push_back(std::move(r));
        Piece pc;
        // The image joins the line as a piece, so text can stand beside it; the piece holds only
        // an index into images_, whose order must therefore not change.
        pc.image = int(images_.size()) - 1;
        pc.style = style_;
        line_.push_back(pc);
        return std::min(c.n, len);
    }
    case '&': {  // user-defined characters: y c1 c2, then per character x and y * x bytes
        if (!c.need(5)) return c.cut;
        const unsigned y = p[2], c1 = p[3], c2 = p[4];
        size_t at = 5;
        for (unsigned ch = c1; ch <= c2 && c2 >= c1; ++ch) {
            if (!c.need(at + 1)) return c.cut;
            // Each character carries its own width, so the length is built up step by step, with
            // p[at] checked before it is read: y = 3 and x = 12 take 1 + 36 bytes. If c1 is above
            // c2, only the header is taken.
            at += 1 + size_t(y) * p[at];
            if (!c.need(at)) return c.cut;
        }
        return at;
    }
    case '(': {  // ESC ( x pL pH data
        if (!c.need(5)) return c.cut;
        const size_t len = 5 + u16(p + 3);
        return c.need(len) ? len : c.cut;
    }
    default:
        --known_;
        if (op == GS || op == 0x1E) ++foreignMarks_;
        unknown(command_name(p, 2));
        return 2;
    }
}

}  // namespace sim
