// The threshold matrix, the one-bit rows, bands and planes, and the
// packing. The 32- and 24-bit rows are in a file per instruction set
// (raster_form.h).
#include "bitmap/raster.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "bitmap/raster_form.h"

namespace posio::raster {

namespace {

// M(1) = (0); M(2n) = [4M(n), 4M(n) + 2; 4M(n) + 3, 4M(n) + 1].
constexpr ThresholdMatrix make_matrix() {
    ThresholdMatrix m{};
    for (int n = 1; n < 16; n *= 2) {
        ThresholdMatrix next{};
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const int b = 4 * m.v[r][c];
                next.v[r][c] = static_cast<std::uint8_t>(b);
                next.v[r][c + n] = static_cast<std::uint8_t>(b + 2);
                next.v[r + n][c] = static_cast<std::uint8_t>(b + 3);
                next.v[r + n][c + n] = static_cast<std::uint8_t>(b + 1);
            }
        m = next;
    }
    m.v[15][0] = 254;
    return m;
}

constexpr ThresholdMatrix kMatrix = make_matrix();

// The thresholds of each pixel row, in the order of its pixels: the matrix
// transposed, so that a row's thresholds are one copy.
constexpr ThresholdMatrix transpose(const ThresholdMatrix& m) {
    ThresholdMatrix t{};
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) t.v[c][r] = m.v[r][c];
    return t;
}
constexpr ThresholdMatrix kRows = transpose(kMatrix);
static_assert(kMatrix.v[0][1] == 128 && kMatrix.v[1][0] == 192, "Bayer order");
static_assert(kMatrix.v[7][8] == 254 && kMatrix.v[15][0] == 254, "the two entries of 254");

}  // namespace

const ThresholdMatrix kThreshold = make_matrix();

void thresholds_of_row(std::uint32_t y, std::uint8_t out[16]) {
    std::memcpy(out, kRows.v[y % 16], 16);
}

int gray_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) { return gray_formula(b0, b1, b2); }

// A set bit is gray 255, which prints only at a threshold of 255; a clear bit
// is gray 0, which prints everywhere.
void dots_row1(const std::uint8_t* bits, std::size_t n, const std::uint8_t thresholds[16],
               std::uint8_t* out) {
    std::size_t x = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i one = _mm_set1_epi8(1);
        const __m128i at255 = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds)), _mm_set1_epi8(-1)), one);
        const __m128i weights = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* b = bits + x / 8;
            // Both bytes, each spread over 8 lanes, each lane keeping its bit.
            __m128i v = _mm_cvtsi32_si128(b[0] | (b[1] << 8));
            v = _mm_unpacklo_epi8(v, v);
            v = _mm_unpacklo_epi16(v, v);
            v = _mm_unpacklo_epi32(v, v);
            const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(v, weights), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_and_si128(clear, one), at255));
        }
    }
#endif
    for (; x < n; ++x) {
        const int gray = (bits[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        out[x] = dot_of(thresholds[x % 16], gray);
    }
}

namespace {

RowKernel kernel_of(unsigned bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return dots_row1;
    case 24: return dots_row24;
    case 32: return dots_row32;
    default: return nullptr;
    }
}

}  // namespace

bool dots_band(unsigned bitsPerPixel, const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
               std::uint32_t firstRow, std::uint32_t count, std::uint8_t* out) {
    const RowKernel row = kernel_of(bitsPerPixel);
    if (!row) return false;
    std::uint8_t t[16];
    for (std::uint32_t r = 0; r < count; ++r) {
        thresholds_of_row(firstRow + r, t);
        row(rows + static_cast<std::size_t>(r) * stride, width, t, out + static_cast<std::size_t>(r) * width);
    }
    return true;
}

void dots_plane32(const std::uint8_t* px, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* out) {
    dots_band(32, px, static_cast<std::size_t>(width) * 4, width, 0, height, out);
}

void dots_plane24(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                  std::size_t stride, std::uint8_t* out) {
    dots_band(24, rows, stride, width, 0, height, out);
}

void dots_plane1(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                 std::size_t stride, std::uint8_t* out) {
    dots_band(1, rows, stride, width, 0, height, out);
}

std::uint32_t gdi_row_bytes(std::uint32_t width, unsigned bitsPerPixel) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) * bitsPerPixel + 15) / 16 * 2);
}

std::uint32_t dib_row_bytes(std::uint32_t width, unsigned bitsPerPixel) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4);
}

void pack_row(const std::uint8_t* plane, std::uint32_t width, std::uint32_t rowBytes,
              std::uint8_t* row) {
    std::uint32_t x = 0;
    std::uint8_t* dst = row;
#if defined(__SSE2__)
    // Zero bytes become 0xFF lanes, each lane keeps its bit weight (128 for
    // the first pixel of a byte), and the sum of absolute differences adds
    // up the 8 weights of each half: one output byte per 8 pixels.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    auto sums = [&](const std::uint8_t* p) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(q, zero), weights), zero);
    };
    for (; x + 64 <= width; x += 64, dst += 8) {
        const __m128i s = _mm_or_si128(
            _mm_or_si128(sums(plane + x), _mm_slli_epi64(sums(plane + x + 16), 8)),
            _mm_or_si128(_mm_slli_epi64(sums(plane + x + 32), 16), _mm_slli_epi64(sums(plane + x + 48), 24)));
        // Low half: bytes 0, 2, 4, 6 of the output; high half: 1, 3, 5, 7.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(s, _mm_srli_si128(s, 8)));
    }
    for (; x + 16 <= width; x += 16, dst += 2) {
        const __m128i s = sums(plane + x);
        dst[0] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(s));
        dst[1] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
    }
#endif
    for (; x < width; x += 8, ++dst) {
        std::uint8_t byte = 0;
        const std::uint32_t end = width - x < 8 ? width - x : 8;
        for (std::uint32_t j = 0; j < end; ++j)
            if (plane[x + j] == 0) byte |= static_cast<std::uint8_t>(0x80u >> j);
        *dst = byte;
    }
    const std::uint32_t written = static_cast<std::uint32_t>(dst - row);
    if (written < rowBytes) std::memset(dst, 0, rowBytes - written);
}

void pack_plane(const std::uint8_t* plane, std::uint32_t width, std::uint32_t height,
                std::uint32_t rowBytes, std::uint8_t* rows) {
    // Rows of no bytes (width 0): nothing to write, however many there are.
    if (rowBytes == 0) return;
    for (std::uint32_t r = 0; r < height; ++r)
        pack_row(plane + static_cast<std::size_t>(r) * width, width, rowBytes,
                 rows + static_cast<std::size_t>(height - 1 - r) * rowBytes);
}

}  // namespace posio::raster
