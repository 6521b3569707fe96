#include "bitmap/raster.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
static_assert(kMatrix.v[0][1] == 128 && kMatrix.v[1][0] == 192, "Bayer order");
static_assert(kMatrix.v[7][8] == 254 && kMatrix.v[15][0] == 254, "the two entries of 254");

inline std::uint8_t dot(std::uint8_t threshold, int gray) { return threshold >= gray ? 1 : 0; }

}  // namespace

const ThresholdMatrix kThreshold = make_matrix();

void thresholds_of_row(std::uint32_t y, std::uint8_t out[16]) {
    for (int x = 0; x < 16; ++x) out[x] = kMatrix.v[x][y % 16];
}

int gray_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    const double g = (b1 * 0.59 + b0 * 0.30) + b2 * 0.11;
    return static_cast<int>(g);
}

// The 32-bit kernel decides in integers. With v = 30 b0 + 59 b1 + 11 b2 the
// real sum is v / 100, and the double sum lies within 1e-12 of it, so a pixel
// prints at threshold t when v < 100 (t + 1) and not when v > 100 (t + 1).
// Only a tie, v = 100 (t + 1), depends on the rounding of the double sum
// (it may land just below the integer, as for (1, 1, 1)), and there the exact
// formula decides. Ties are rare and depend on the position: a uniform area
// ties on at most one pixel of 16 in a row.
void dots_row32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                std::uint8_t* out) {
    std::size_t x = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        alignas(16) std::int16_t limit[16];
        for (int i = 0; i < 16; ++i) limit[i] = static_cast<std::int16_t>(100 * (thresholds[i] + 1));
        const __m128i limitLo = _mm_load_si128(reinterpret_cast<const __m128i*>(limit));
        const __m128i limitHi = _mm_load_si128(reinterpret_cast<const __m128i*>(limit + 8));
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        const __m128i weights02 = _mm_set1_epi32(30 | (11 << 16));  // b0, b2 as 16-bit pairs
        const __m128i weights1 = _mm_set1_epi32(59);                // b1, b3 as 16-bit pairs
        const __m128i one = _mm_set1_epi8(1);
        auto numerators = [&](const std::uint8_t* p) {
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(q, lowBytes), weights02),
                                 _mm_madd_epi16(_mm_srli_epi16(q, 8), weights1));
        };
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* p = px + 4 * x;
            // At most 25500: the signed 16-bit packing keeps every value.
            const __m128i a = _mm_packs_epi32(numerators(p), numerators(p + 16));
            const __m128i b = _mm_packs_epi32(numerators(p + 32), numerators(p + 48));
            const __m128i below = _mm_packs_epi16(_mm_cmplt_epi16(a, limitLo), _mm_cmplt_epi16(b, limitHi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(below, one));
            const __m128i tieA = _mm_cmpeq_epi16(a, limitLo), tieB = _mm_cmpeq_epi16(b, limitHi);
            if (_mm_movemask_epi8(_mm_or_si128(tieA, tieB)) == 0) continue;
            for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(tieA, tieB))); m;
                 m &= m - 1) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(m));
                out[x + i] = dot(thresholds[i], gray_of(p[4 * i], p[4 * i + 1], p[4 * i + 2]));
            }
        }
    }
#endif
    for (; x < n; ++x) {
        const std::uint8_t* p = px + 4 * x;
        out[x] = dot(thresholds[x % 16], gray_of(p[0], p[1], p[2]));
    }
}

void dots_row24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                std::uint8_t* out) {
    for (std::size_t x = 0; x < n; ++x, px += 3) out[x] = dot(thresholds[x % 16], gray_of(px[0], px[1], px[2]));
}

void dots_row1(const std::uint8_t* bits, std::size_t n, const std::uint8_t thresholds[16],
               std::uint8_t* out) {
    for (std::size_t x = 0; x < n; ++x) {
        const int gray = (bits[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        out[x] = dot(thresholds[x % 16], gray);
    }
}

namespace {

using RowKernel = void (*)(const std::uint8_t*, std::size_t, const std::uint8_t[16], std::uint8_t*);

// Runs a row kernel over every row, each with the thresholds of its row.
void dots_plane(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height, std::size_t stride,
                std::uint8_t* out, RowKernel row) {
    std::uint8_t t[16];
    for (std::uint32_t y = 0; y < height; ++y) {
        thresholds_of_row(y, t);
        row(rows + static_cast<std::size_t>(y) * stride, width, t, out + static_cast<std::size_t>(y) * width);
    }
}

}  // namespace

void dots_plane32(const std::uint8_t* px, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* out) {
    dots_plane(px, width, height, static_cast<std::size_t>(width) * 4, out, dots_row32);
}

void dots_plane24(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                  std::size_t stride, std::uint8_t* out) {
    dots_plane(rows, width, height, stride, out, dots_row24);
}

void dots_plane1(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                 std::size_t stride, std::uint8_t* out) {
    dots_plane(rows, width, height, stride, out, dots_row1);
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
    for (std::uint32_t r = 0; r < height; ++r)
        pack_row(plane + static_cast<std::size_t>(r) * width, width, rowBytes,
                 rows + static_cast<std::size_t>(height - 1 - r) * rowBytes);
}

}  // namespace posio::raster
