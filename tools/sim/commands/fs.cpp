// FS commands: double-byte character mode and its styles, the character
// encoding (FS ( C), and NV bit images (FS q defines them, FS p prints one).
#include "commands/command.h"

#include <utility>
#include <vector>

namespace sim {

size_t Decoder::fs(Command& c) {
    const uint8_t* p = c.p;
    const uint8_t op = p[1];
    switch (op) {
    case '&': doubleByte_ = true; return 2;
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
        return c.fixed(1) ? 3 : c.cut;
    }
    case 'S':
    case 'p': {
        if (!c.fixed(2)) return c.cut;
        if (op == 'p') {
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
    case '2': return c.fixed(2 + 72) ? 2 + 2 + 72 : c.cut;
    case 'q': {  // NV bit images: n, then per image x y (in 8-dot units) and x * y * 8 bytes, by columns
        if (!c.need(3)) return c.cut;
        const unsigned count = p[2];
        size_t at = 3;
        std::vector<Raster> defined;
        for (unsigned i = 0; i < count; ++i) {
            if (!c.need(at + 4)) return c.cut;
            const unsigned x = u16(p + at), y = u16(p + at + 2);
            const size_t len = size_t(x) * y * 8;
            if (!c.need(at + 4 + len)) return c.cut;
            Raster r = from_columns(p + at + 4, len, x * 8, y);
            r.kind = "FS q";
            defined.push_back(std::move(r));
            at += 4 + len;
        }
        nvBitImages_ = std::move(defined);
        return at;
    }
    case '(': {  // FS ( x pL pH data
        if (!c.need(5)) return c.cut;
        const size_t len = 5 + u16(p + 3);
        if (!c.need(len)) return c.cut;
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

}  // namespace sim
