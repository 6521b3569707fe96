// The graphics functions of GS ( L and GS 8 L: the graphics buffer (store,
// print), and NV and download graphics (define, print).
#include "commands/command.h"

#include <algorithm>
#include <utility>

namespace sim {

// m fn [parameters]: the graphics functions of GS ( L and GS 8 L.
void Decoder::graphics(const uint8_t* d, size_t len, size_t) {
    if (len < 2) return;
    const uint8_t fn = d[1];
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
        haveGraphics_ = false;
        return;
    case 112:    // a bx by c xL xH yL yH data: store, raster form
    case 113: {  // the same by columns
        if (len < 6 || !header(6, &x, &y)) return;
        const uint8_t* data = d + 10;
        const size_t avail = len - 10;
        graphicsBuffer_ = fn == 112 ? from_rows(data, avail, x, y) : from_columns(data, avail, x, (y + 7) / 8);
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
        Raster r = it->second;
        r.scaleX = d[4] == 2 ? 2 : 1;
        r.scaleY = d[5] == 2 ? 2 : 1;
        add_image(std::move(r), false);
        return;
    }
    default: return;  // capacities, key lists, deletions, density
    }
}

}  // namespace sim
