// A picture as a 1-bit BMP file.
#include "escpos.h"

namespace sim {

// Builds a 1-bit BMP in memory: raster_to_bmp fixes the padded row length and cuts the height to
// the rows that have data, then raster_rows_to_bmp writes headers, palette and pixels.
std::vector<uint8_t> raster_rows_to_bmp(const Raster& r, unsigned stride);

namespace {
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
    // BMP rows fill whole 4-byte units: 72 bytes stay 72, 73 become 76.
    const unsigned stride = (r.widthBytes + 3) & ~3u;
    // Only the rows that arrived: a header may claim far more than was sent.
    const size_t arrived = r.widthBytes ? (r.bits.size() + r.widthBytes - 1) / r.widthBytes : 0;
    Raster shown = r;
    // A partly received last row counts: 100 bytes at 72 a row give 2 rows.
    shown.height = static_cast<unsigned>(arrived < r.height ? arrived : r.height);
    return raster_rows_to_bmp(shown, stride);
}

std::vector<uint8_t> raster_rows_to_bmp(const Raster& r, unsigned stride) {
    const unsigned dataSize = stride * r.height;
    std::vector<uint8_t> v;
    v.reserve(62 + dataSize);
    v.push_back('B');
    v.push_back('M');
    // 62 is 14 bytes of file header, 40 of info header and 8 of palette.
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
    // A positive height means bottom row first.
    for (unsigned y = r.height; y-- > 0;) {
        for (unsigned x = 0; x < stride; ++x) {
            size_t at = size_t(y) * r.widthBytes + x;
            // Padding and bytes that never arrived become 0, white.
            v.push_back(x < r.widthBytes && at < r.bits.size() ? r.bits[at] : 0);
        }
    }
    return v;
}

}  // namespace sim
