// One-bit raster conversion: ordered dithering of pixels into a dot plane
// (one byte per pixel, 1 = print) and the packing of a dot plane into the
// rows of a one-bit bitmap. Pure: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posio::raster {

// The threshold matrix, T[r][c] = kThreshold.v[r][c]: the 16 x 16 Bayer matrix of 0..255 except
// T[15][0], which is 254 (so 254 occurs twice and 255 never, and gray 255
// never prints).
struct ThresholdMatrix {
    std::uint8_t v[16][16];
};
extern const ThresholdMatrix kThreshold;

// The thresholds of pixel row y, indexed by x mod 16: T[x mod 16][y mod 16]
// (the pixel's column picks the matrix row).
void thresholds_of_row(std::uint32_t y, std::uint8_t out[16]);

// The gray value of the pixel bytes b0, b1, b2: (b1 x 0.59 + b0 x 0.30) +
// b2 x 0.11 in IEEE double precision, truncated. Bit-exact only when doubles
// are computed in SSE registers (on i686: -msse2 -mfpmath=sse).
int gray_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

// Dots of one row of n pixels: out[x] = 1 when thresholds[x mod 16] >= the
// pixel's gray value, else 0.
// dots_row32: 4 bytes per pixel (b0, b1, b2, ignored), consecutive.
// dots_row24: 3 bytes per pixel (b0, b1, b2), consecutive.
// dots_row1:  one bit per pixel, most significant bit first; a set bit is
//             gray 255, a clear bit gray 0.
void dots_row32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                std::uint8_t* out);
void dots_row24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                std::uint8_t* out);
void dots_row1(const std::uint8_t* bits, std::size_t n, const std::uint8_t thresholds[16],
               std::uint8_t* out);

// The forms of the 32- and 24-bit row kernels that this processor runs
// (SSE2, and SSSE3, AVX2 and AVX-VNNI where it has them; plain code in a
// build without SSE2), from the slowest to the fastest, every one exact;
// dots_row32 and dots_row24 use the one row_form() names, chosen once: the
// fastest, or the one the environment variable POSIO_ROW_FORM names if
// this processor runs it (for tests). For tests and benchmarks, which
// check each.
using RowKernel = void (*)(const std::uint8_t*, std::size_t, const std::uint8_t[16], std::uint8_t*);
struct RowVariant {
    const char* name;
    unsigned bitsPerPixel;
    RowKernel row;
};
const RowVariant* row_variants(std::size_t* count);
const char* row_form();

// A whole plane of width x height pixels into out (width x height bytes),
// row y dithered with thresholds_of_row(y).
// dots_plane32 reads the pixels as one run of 4-byte groups, without a row
// stride; the others start row y at y x stride bytes.
void dots_plane32(const std::uint8_t* px, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* out);
void dots_plane24(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                  std::size_t stride, std::uint8_t* out);
void dots_plane1(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                 std::size_t stride, std::uint8_t* out);

// A band of count rows of a picture at bitsPerPixel (1, 24 or 32; false for
// any other depth, with nothing written): row r of the band is read at
// rows + r x stride and dithered into out + r x width as picture row
// firstRow + r, whose number picks the thresholds. A plane is the band of
// all its rows from row 0 (32 bits: stride = 4 x width).
bool dots_band(unsigned bitsPerPixel, const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
               std::uint32_t firstRow, std::uint32_t count, std::uint8_t* out);

// Row bytes of a device-dependent bitmap as GetBitmapBits hands its rows out
// (a multiple of 2), and of a device-independent one (a multiple of 4).
std::uint32_t gdi_row_bytes(std::uint32_t width, unsigned bitsPerPixel);
std::uint32_t dib_row_bytes(std::uint32_t width, unsigned bitsPerPixel);

// Packs width bytes of a dot plane into one-bit row bytes (rowBytes of them,
// at least (width + 7) / 8): pixel x is bit 7 - x mod 8 of byte x / 8, set
// (colour 1, white) when its byte is 0. Bits past the width and the
// alignment bytes are 0.
void pack_row(const std::uint8_t* plane, std::uint32_t width, std::uint32_t rowBytes,
              std::uint8_t* row);

// Packs a plane of width x height bytes, top row first, into height rows of
// rowBytes stored bottom-up: plane row r goes to stored row height - 1 - r.
// Rows of 0 bytes return at once, whatever the height.
void pack_plane(const std::uint8_t* plane, std::uint32_t width, std::uint32_t height,
                std::uint32_t rowBytes, std::uint8_t* rows);

}  // namespace posio::raster
