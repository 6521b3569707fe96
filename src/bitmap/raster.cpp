#include "bitmap/raster.h"

#include <cstring>

#if defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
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

inline std::uint8_t dot(std::uint8_t threshold, int gray) { return threshold >= gray ? 1 : 0; }

}  // namespace

const ThresholdMatrix kThreshold = make_matrix();

void thresholds_of_row(std::uint32_t y, std::uint8_t out[16]) {
    std::memcpy(out, kRows.v[y % 16], 16);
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
// The 24-bit kernel regroups its pixels into the 32-bit kernel's layout in
// registers and decides the same way. Each has a plain SSE2 form, a faster
// SSSE3 one (byte shuffles, byte-pair products) and an AVX2 one (the SSSE3
// steps on 32 pixels at a time), chosen once by what the processor offers.
namespace {

void dots_row32_plain(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                      std::uint8_t* out, std::size_t x) {
    for (; x < n; ++x) {
        const std::uint8_t* p = px + 4 * x;
        out[x] = dot(thresholds[x % 16], gray_of(p[0], p[1], p[2]));
    }
}

void dots_row24_plain(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                      std::uint8_t* out, std::size_t x) {
    for (; x < n; ++x) {
        const std::uint8_t* p = px + 3 * x;
        out[x] = dot(thresholds[x % 16], gray_of(p[0], p[1], p[2]));
    }
}

#if defined(__SSE2__)

// The integer decision for 16 pixels at a time, with the thresholds of one
// row (they repeat every 16 pixels, so each block uses them whole).
class Block16 {
public:
    explicit Block16(const std::uint8_t thresholds[16]) : thresholds_(thresholds) {
        alignas(16) std::int16_t limit[16];
        for (int i = 0; i < 16; ++i) limit[i] = static_cast<std::int16_t>(100 * (thresholds[i] + 1));
        limitLo_ = _mm_load_si128(reinterpret_cast<const __m128i*>(limit));
        limitHi_ = _mm_load_si128(reinterpret_cast<const __m128i*>(limit + 8));
    }

    // a and b hold the numerators v of pixels 0 to 7 and 8 to 15 as 16-bit
    // values (at most 25500); pixel i's bytes are at px + i * step for the
    // rare exact decision.
    void run(__m128i a, __m128i b, const std::uint8_t* px, std::size_t step, std::uint8_t* out) const {
        const __m128i below = _mm_packs_epi16(_mm_cmplt_epi16(a, limitLo_), _mm_cmplt_epi16(b, limitHi_));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(below, _mm_set1_epi8(1)));
        const __m128i tieA = _mm_cmpeq_epi16(a, limitLo_), tieB = _mm_cmpeq_epi16(b, limitHi_);
        if (_mm_movemask_epi8(_mm_or_si128(tieA, tieB)) == 0) return;
        for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(tieA, tieB))); m; m &= m - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(m));
            const std::uint8_t* p = px + i * step;
            out[i] = dot(thresholds_[i], gray_of(p[0], p[1], p[2]));
        }
    }

private:
    const std::uint8_t* thresholds_;
    __m128i limitLo_, limitHi_;
};

inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The numerators of 8 pixels held as 4-byte groups (b0, b1, b2, ignored) in
// g0 and g1, as 16-bit values.
inline __m128i numerators_sse2(__m128i g0, __m128i g1) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i weights02 = _mm_set1_epi32(30 | (11 << 16));  // b0, b2 as 16-bit pairs
    const __m128i weights1 = _mm_set1_epi32(59);                // b1, b3 as 16-bit pairs
    auto four = [&](__m128i q) {
        return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(q, lowBytes), weights02),
                             _mm_madd_epi16(_mm_srli_epi16(q, 8), weights1));
    };
    return _mm_packs_epi32(four(g0), four(g1));  // at most 25500: nothing saturates
}

// Four 3-byte pixels at bytes 0, 3, 6, 9 of q as 4-byte groups: shifting q up
// by k bytes puts pixel k at group k, and one shuffle takes group k of each.
inline __m128i widen_sse2(__m128i q) {
    const __m128 a = _mm_castsi128_ps(q), b = _mm_castsi128_ps(_mm_slli_si128(q, 1));
    const __m128 c = _mm_castsi128_ps(_mm_slli_si128(q, 2)), d = _mm_castsi128_ps(_mm_slli_si128(q, 3));
    const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 0, 0));  // a0 a0 b1 b1
    const __m128 cd = _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 3, 2, 2));  // c2 c2 d3 d3
    return _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
}

void dots_row32_sse2(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                     std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 16) {
        const Block16 block(thresholds);
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* p = px + 4 * x;
            block.run(numerators_sse2(load(p), load(p + 16)), numerators_sse2(load(p + 32), load(p + 48)), p, 4,
                      out + x);
        }
    }
    dots_row32_plain(px, n, thresholds, out, x);
}

void dots_row24_sse2(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                     std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 16) {
        const Block16 block(thresholds);
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* p = px + 3 * x;
            // The last group is taken from the block's last 16 bytes, so that
            // nothing past the 48 bytes of the block is read.
            block.run(numerators_sse2(widen_sse2(load(p)), widen_sse2(load(p + 12))),
                      numerators_sse2(widen_sse2(load(p + 24)), widen_sse2(_mm_srli_si128(load(p + 32), 4))), p, 3,
                      out + x);
        }
    }
    dots_row24_plain(px, n, thresholds, out, x);
}

#define POSIO_SSSE3 __attribute__((target("ssse3")))

// Products of byte pairs (b0 x 30 + b1 x 59, b2 x 11 + b3 x 0, at most
// 22695), then the sums of adjacent pairs.
POSIO_SSSE3 inline __m128i numerators_ssse3(__m128i g0, __m128i g1) {
    const __m128i weights = _mm_set1_epi32(30 | (59 << 8) | (11 << 16));
    return _mm_hadd_epi16(_mm_maddubs_epi16(g0, weights), _mm_maddubs_epi16(g1, weights));
}

POSIO_SSSE3 void dots_row32_ssse3(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                                  std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 16) {
        const Block16 block(thresholds);
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* p = px + 4 * x;
            block.run(numerators_ssse3(load(p), load(p + 16)), numerators_ssse3(load(p + 32), load(p + 48)), p, 4,
                      out + x);
        }
    }
    dots_row32_plain(px, n, thresholds, out, x);
}

POSIO_SSSE3 void dots_row24_ssse3(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                                  std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 16) {
        const Block16 block(thresholds);
        // Bytes 3k .. 3k + 2 to group k; the ignored fourth byte becomes 0.
        const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        // The same from the block's last 16 bytes, so that nothing past its
        // 48 bytes is read.
        const __m128i spreadLast = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* p = px + 3 * x;
            block.run(numerators_ssse3(_mm_shuffle_epi8(load(p), spread), _mm_shuffle_epi8(load(p + 12), spread)),
                      numerators_ssse3(_mm_shuffle_epi8(load(p + 24), spread),
                                       _mm_shuffle_epi8(load(p + 32), spreadLast)),
                      p, 3, out + x);
        }
    }
    dots_row24_plain(px, n, thresholds, out, x);
}

#define POSIO_AVX2 __attribute__((target("avx2")))

// The AVX2 forms take 32 pixels at a time as four groups of 8 (g0 to g3,
// 4-byte groups b0, b1, b2, any). Two ways give their numerators v as 16-bit
// values, a register of 16 from each two groups: byte-pair products and sums
// of adjacent pairs (AVX2), or one byte dot product per group and a pack
// (AVX-VNNI). Both work within each 128-bit half, four pixels of the first
// group, then four of the second, in each half. The limits are laid out in
// the order that gives; v - limit is negative where the pixel prints and 0
// at a tie, a saturating pack keeps that down to a byte per pixel, and one
// permutation puts the bytes in pixel order.
// Two layouts of the groups:
//  - Grouped: each group holds 8 consecutive pixels (one load of 32-bit
//    pixels), so the values come in the order 0-3, 8-11, 16-19, 24-27 |
//    4-7, 12-15, 20-23, 28-31, and a permutation of 32-bit groups sorts them;
//  - Ordered: g0 holds pixels 0-3 | 8-11, g1 4-7 | 12-15, g2 16-19 | 24-27
//    and g3 20-23 | 28-31 (each half is loaded on its own anyway when 3-byte
//    pixels are spread), so the values come in pixel order and only the
//    byte pack's halves need sorting, which takes no constant: with 8
//    registers, as on 32-bit x86, constants are what spill.
enum class Layout { Grouped, Ordered };

// The exact decision for the pixels of a block that tie (bit i: pixel i, its
// bytes at px + i * step), out of the blocks' loops: there, its double
// constants would hold vector registers that the loops need (32-bit x86 has
// only 8). Built for AVX as well, so that no SSE code runs while the
// registers' upper halves are in use.
POSIO_AVX2 __attribute__((noinline, cold)) void fix_ties(unsigned ties, const std::uint8_t* px, std::size_t step,
                                                          const std::uint8_t thresholds[16], std::uint8_t* out) {
    for (unsigned m = ties; m; m &= m - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(m));
        const std::uint8_t* p = px + i * step;
        out[i] = dot(thresholds[i % 16], gray_of(p[0], p[1], p[2]));
    }
}

template <Layout layout>
class Block32 {
public:
    // The limits 100 (t + 1) as 16-bit values.
    POSIO_AVX2 explicit Block32(const std::uint8_t thresholds[16]) : thresholds_(thresholds) {
        const __m256i t = _mm256_cvtepu8_epi16(load(thresholds));
        const __m256i limit = _mm256_mullo_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_set1_epi16(100));
        limit_ = layout == Layout::Grouped ? _mm256_permute4x64_epi64(limit, _MM_SHUFFLE(3, 1, 2, 0)) : limit;
    }

    // a holds the numerators of g0 and g1, b those of g2 and g3; pixel i's
    // bytes are at px + i * step for the rare exact decision.
    POSIO_AVX2 void run(__m256i a, __m256i b, const std::uint8_t* px, std::size_t step, std::uint8_t* out) const {
        const __m256i packed = _mm256_packs_epi16(_mm256_sub_epi16(a, limit_), _mm256_sub_epi16(b, limit_));
        const __m256i margin = layout == Layout::Grouped
                                   ? _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))
                                   : _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
        // The sign bit of each byte, moved to its bit 0.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_and_si256(_mm256_srli_epi16(margin, 7), _mm256_set1_epi8(1)));
        const unsigned ties =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(margin, _mm256_setzero_si256())));
        if (ties) fix_ties(ties, px, step, thresholds_, out);
    }

private:
    const std::uint8_t* thresholds_;
    __m256i limit_;
};

POSIO_AVX2 inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four 3-byte pixels at lo into the low half and four at hi into the high
// one, each spread to 4-byte groups. The high half's pixels may start at
// byte 4 of its 16 (last), so that a load ends with the block's last byte.
POSIO_AVX2 inline __m256i spread_avx2(const std::uint8_t* lo, const std::uint8_t* hi, bool last) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i spreadLast = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                                4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(load(lo)), load(hi), 1);
    return _mm256_shuffle_epi8(q, last ? spreadLast : spread);
}

// The two kinds of numerators of a pair of groups.
struct PairsAvx2 {
    POSIO_AVX2 static __m256i of(__m256i g0, __m256i g1) {
        const __m256i weights = _mm256_set1_epi32(30 | (59 << 8) | (11 << 16));
        return _mm256_hadd_epi16(_mm256_maddubs_epi16(g0, weights), _mm256_maddubs_epi16(g1, weights));
    }
};

#define POSIO_AVX_VNNI __attribute__((target("avx2,avxvnni")))

struct PairsVnni {
    POSIO_AVX_VNNI static __m256i of(__m256i g0, __m256i g1) {
        const __m256i weights = _mm256_set1_epi32(30 | (59 << 8) | (11 << 16)), zero = _mm256_setzero_si256();
        return _mm256_packs_epi32(_mm256_dpbusd_avx_epi32(zero, g0, weights),
                                  _mm256_dpbusd_avx_epi32(zero, g1, weights));
    }
};

// Clears the upper halves of the registers before SSE code runs: SSE code
// after AVX code that left them in use is several times slower on some
// processors, and the compiler does not clear them before every such call
// (the 64-bit Windows build never did).
POSIO_AVX2 inline void leave_avx() { _mm256_zeroupper(); }

// The 32- and 24-bit rows through Pairs (PairsAvx2: the AVX2 forms,
// PairsVnni: the AVX-VNNI ones). The templates carry the VNNI target so
// that PairsVnni's dot products inline into them; the AVX2 instances use
// the AVX2 intrinsics only, and the built code holds the dot-product
// instruction in the VNNI instances alone.
template <typename Pairs>
POSIO_AVX_VNNI inline void dots_row32_wide(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                                           std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 32) {
        const Block32<Layout::Grouped> block(thresholds);
        for (; x + 32 <= n; x += 32) {
            const std::uint8_t* p = px + 4 * x;
            block.run(Pairs::of(load256(p), load256(p + 32)), Pairs::of(load256(p + 64), load256(p + 96)), p, 4,
                      out + x);
        }
        leave_avx();
    }
    dots_row32_ssse3(px + 4 * x, n - x, thresholds, out + x);
}

template <typename Pairs>
POSIO_AVX_VNNI inline void dots_row24_wide(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                                           std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 32) {
        const Block32<Layout::Ordered> block(thresholds);
        for (; x + 32 <= n; x += 32) {
            // Pixel k starts at byte 3k; the last four (bytes 84 to 95) are
            // loaded from byte 80.
            const std::uint8_t* p = px + 3 * x;
            block.run(Pairs::of(spread_avx2(p, p + 24, false), spread_avx2(p + 12, p + 36, false)),
                      Pairs::of(spread_avx2(p + 48, p + 72, false), spread_avx2(p + 60, p + 80, true)), p, 3, out + x);
        }
        leave_avx();
    }
    dots_row24_ssse3(px + 3 * x, n - x, thresholds, out + x);
}

bool has_ssse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

// The processor has AVX2 and the system saves its registers (libgcc's test
// reads both).
bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// AVX-VNNI (the 256-bit byte dot products): leaf 7, subleaf 1, EAX bit 4;
// asked only where AVX2 runs, so the system saves the registers.
bool has_avx_vnni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & (1u << 4));
}

#else

void dots_row32_scalar(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                       std::uint8_t* out) {
    dots_row32_plain(px, n, thresholds, out, 0);
}
void dots_row24_scalar(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                       std::uint8_t* out) {
    dots_row24_plain(px, n, thresholds, out, 0);
}

#endif

struct Variants {
    RowVariant list[8];
    std::size_t count;
    RowKernel best32, best24;

    // A form of both kernels, faster than the ones added before it.
    void add(const char* name, RowKernel row32, RowKernel row24) {
        list[count++] = {name, 32, row32};
        list[count++] = {name, 24, row24};
        best32 = row32;
        best24 = row24;
    }
};

const Variants& variants() {
    static const Variants v = [] {
        Variants r{};
#if defined(__SSE2__)
        // Each instruction set only where the one before it is there too.
        r.add("SSE2", dots_row32_sse2, dots_row24_sse2);
        if (has_ssse3()) r.add("SSSE3", dots_row32_ssse3, dots_row24_ssse3);
        if (has_ssse3() && has_avx2()) r.add("AVX2", dots_row32_wide<PairsAvx2>, dots_row24_wide<PairsAvx2>);
        if (has_ssse3() && has_avx2() && has_avx_vnni())
            r.add("AVX-VNNI", dots_row32_wide<PairsVnni>, dots_row24_wide<PairsVnni>);
#else
        r.add("scalar", dots_row32_scalar, dots_row24_scalar);
#endif
        return r;
    }();
    return v;
}

}  // namespace

const RowVariant* row_variants(std::size_t* count) {
    *count = variants().count;
    return variants().list;
}

void dots_row32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                std::uint8_t* out) {
    variants().best32(px, n, thresholds, out);
}

void dots_row24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                std::uint8_t* out) {
    variants().best24(px, n, thresholds, out);
}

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
        out[x] = dot(thresholds[x % 16], gray);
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
