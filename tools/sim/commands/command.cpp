/*
 * Gives the decoder's command families readable names for raw bytes and rasters built from picture
 * data. A raster holds one bit per dot in rows of whole bytes, the leftmost dot in the top bit.
 * Both picture builders take the number of bytes that arrived, so a job cut short still yields a
 * picture, but from_columns pads it to full size and from_rows does not.
 */
#include "commands/command.h"

#include <algorithm>
#include <cstdio>

namespace sim {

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
            std::snprintf(buf, sizeof buf, "0x%02X", p[i]);
            s += buf;
        }
    }
    return s;
}

Raster from_columns(const uint8_t* d, size_t avail, unsigned width, unsigned bytesPerColumn) {
    Raster r;
    r.widthBytes = (width + 7) / 8;
    r.height = bytesPerColumn * 8;
    r.bits.assign(size_t(r.widthBytes) * r.height, 0);
    for (unsigned x = 0; x < width; ++x)
        for (unsigned b = 0; b < bytesPerColumn; ++b) {
            const size_t at = size_t(x) * bytesPerColumn + b;
            if (at >= avail) return r;  // the rest never arrived: paper stays white
            // Bit k of byte b in column x becomes row b * 8 + k: for x = 10, b = 1, k = 2 that is
            // row 10, byte 1, mask 0x20.
            for (unsigned k = 0; k < 8; ++k)
                if (d[at] & (0x80 >> k)) r.bits[size_t(b * 8 + k) * r.widthBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return r;
}

Raster from_rows(const uint8_t* d, size_t avail, unsigned width, unsigned height) {
    Raster r;
    r.widthBytes = (width + 7) / 8;
    r.height = height;
    // When data is missing, bits stays shorter than widthBytes * height, so a reader must check
    // its size before indexing by row.
    const size_t k = std::min(avail, size_t(r.widthBytes) * height);
    r.bits.assign(d, d + k);
    return r;
}

}  // namespace sim
