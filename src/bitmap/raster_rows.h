// The row code that the forms share, built anew in each form's file with
// that file's flags: the file defines POSIO_FORM (its namespace) and
// includes this once, so every function here lands in
// posio::raster::POSIO_FORM::(anonymous), of internal linkage and named
// after its form (the ISA check, tests/exports/check_isa.py, reads a
// function's form from that name). The shape of Highway's per-target
// namespaces.
//
// The kernels decide in integers. With v = 30 b0 + 59 b1 + 11 b2 the real
// sum is v / 100, and the double sum lies within 1e-12 of it, so a pixel
// prints at threshold t when v < 100 (t + 1) and not when v > 100 (t + 1).
// Only a tie, v = 100 (t + 1), depends on the rounding of the double sum
// (it may land just below the integer, as for (1, 1, 1)), and there the
// exact formula decides. Ties are rare and depend on the position: a
// uniform area ties on at most one pixel of 16 in a row. The 24-bit rows
// regroup their pixels into the 32-bit layout (b0, b1, b2, any) in
// registers and decide the same way.
#ifndef POSIO_FORM
#error "define POSIO_FORM, the form's namespace, before including raster_rows.h"
#endif

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "bitmap/raster_form.h"

namespace posio::raster::POSIO_FORM {
namespace {

// The plain rows from pixel x on: the tails of the vector forms, and the
// whole of the plain form.
inline void rest_of_row32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                          std::uint8_t* out, std::size_t x) {
    for (; x < n; ++x) {
        const std::uint8_t* p = px + 4 * x;
        out[x] = dot_of(thresholds[x % 16], gray_formula(p[0], p[1], p[2]));
    }
}

inline void rest_of_row24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16],
                          std::uint8_t* out, std::size_t x) {
    for (; x < n; ++x) {
        const std::uint8_t* p = px + 3 * x;
        out[x] = dot_of(thresholds[x % 16], gray_formula(p[0], p[1], p[2]));
    }
}

#if defined(__SSE2__)

inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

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
            out[i] = dot_of(thresholds_[i], gray_formula(p[0], p[1], p[2]));
        }
    }

private:
    const std::uint8_t* thresholds_;
    __m128i limitLo_, limitHi_;
};

// The rows 16 pixels at a time, one template for every 128-bit form.
// Pairs gives the forms' steps:
//   of(g0, g1): the numerators of 8 pixels held as 4-byte groups in g0 and
//               g1, as 16-bit values;
//   spread(q):  the four 3-byte pixels at bytes 0, 3, 6, 9 of q as 4-byte
//               groups;
//   spread_last(q): the same for the pixels at bytes 4, 7, 10, 13, so that
//               a block's last load ends with its last byte.
template <typename Pairs>
void rows128_32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 16) {
        const Block16 block(thresholds);
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* p = px + 4 * x;
            block.run(Pairs::of(load(p), load(p + 16)), Pairs::of(load(p + 32), load(p + 48)), p, 4, out + x);
        }
    }
    rest_of_row32(px, n, thresholds, out, x);
}

template <typename Pairs>
void rows128_24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 16) {
        const Block16 block(thresholds);
        for (; x + 16 <= n; x += 16) {
            // Nothing past the 48 bytes of the block is read.
            const std::uint8_t* p = px + 3 * x;
            block.run(Pairs::of(Pairs::spread(load(p)), Pairs::spread(load(p + 12))),
                      Pairs::of(Pairs::spread(load(p + 24)), Pairs::spread_last(load(p + 32))), p, 3, out + x);
        }
    }
    rest_of_row24(px, n, thresholds, out, x);
}

#endif  // __SSE2__

#if defined(__SSSE3__)

// Products of byte pairs (b0 x 30 + b1 x 59, b2 x 11 + b3 x 0, at most
// 22695), then the sums of adjacent pairs; byte shuffles spread 3-byte
// pixels, the ignored fourth byte becoming 0.
struct PairsSsse3 {
    static __m128i of(__m128i g0, __m128i g1) {
        const __m128i weights = _mm_set1_epi32(30 | (59 << 8) | (11 << 16));
        return _mm_hadd_epi16(_mm_maddubs_epi16(g0, weights), _mm_maddubs_epi16(g1, weights));
    }
    static __m128i spread(__m128i q) {
        return _mm_shuffle_epi8(q, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    }
    static __m128i spread_last(__m128i q) {
        return _mm_shuffle_epi8(q, _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
    }
};

#endif  // __SSSE3__

#if defined(__AVX2__)

// The AVX2 forms take 32 pixels at a time as four groups of 8 (g0 to g3,
// 4-byte groups b0, b1, b2, any). Pairs::of gives their numerators v as
// 16-bit values, a register of 16 from each two groups (byte-pair products
// and sums of adjacent pairs for AVX2, one byte dot product per group and a
// pack for AVX-VNNI). Both work within each 128-bit half, four pixels of the
// first group, then four of the second, in each half. The limits are laid
// out in the order that gives; v - limit is negative where the pixel prints
// and 0 at a tie, a saturating pack keeps that down to a byte per pixel, and
// one permutation puts the bytes in pixel order.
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
// only 8).
__attribute__((noinline, cold)) void fix_ties(unsigned ties, const std::uint8_t* px, std::size_t step,
                                              const std::uint8_t thresholds[16], std::uint8_t* out) {
    for (unsigned m = ties; m; m &= m - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(m));
        const std::uint8_t* p = px + i * step;
        out[i] = dot_of(thresholds[i % 16], gray_formula(p[0], p[1], p[2]));
    }
}

template <Layout layout>
class Block32 {
public:
    // The limits 100 (t + 1) as 16-bit values.
    explicit Block32(const std::uint8_t thresholds[16]) : thresholds_(thresholds) {
        const __m256i t = _mm256_cvtepu8_epi16(load(thresholds));
        const __m256i limit = _mm256_mullo_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_set1_epi16(100));
        limit_ = layout == Layout::Grouped ? _mm256_permute4x64_epi64(limit, _MM_SHUFFLE(3, 1, 2, 0)) : limit;
    }

    // a holds the numerators of g0 and g1, b those of g2 and g3; pixel i's
    // bytes are at px + i * step for the rare exact decision.
    void run(__m256i a, __m256i b, const std::uint8_t* px, std::size_t step, std::uint8_t* out) const {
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

inline __m256i load256(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Four 3-byte pixels at lo into the low half and four at hi into the high
// one, each spread to 4-byte groups. The high half's pixels may start at
// byte 4 of its 16 (last), so that a load ends with the block's last byte.
inline __m256i spread256(const std::uint8_t* lo, const std::uint8_t* hi, bool last) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i spreadLast = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                                4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(load(lo)), load(hi), 1);
    return _mm256_shuffle_epi8(q, last ? spreadLast : spread);
}

// The 32- and 24-bit rows 32 pixels at a time through Pairs, the rest of a
// row through the SSSE3 steps (built here with this form's flags, so no
// SSE code runs while the registers' upper halves are in use). The upper
// halves are cleared before returning: SSE code after AVX code that left
// them in use is several times slower on some processors, and the compiler
// does not clear them before every return (the 64-bit Windows build never
// did).
template <typename Pairs>
void rows256_32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 32) {
        const Block32<Layout::Grouped> block(thresholds);
        for (; x + 32 <= n; x += 32) {
            const std::uint8_t* p = px + 4 * x;
            block.run(Pairs::of(load256(p), load256(p + 32)), Pairs::of(load256(p + 64), load256(p + 96)), p, 4,
                      out + x);
        }
    }
    rows128_32<PairsSsse3>(px + 4 * x, n - x, thresholds, out + x);
    _mm256_zeroupper();
}

template <typename Pairs>
void rows256_24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    std::size_t x = 0;
    if (n >= 32) {
        const Block32<Layout::Ordered> block(thresholds);
        for (; x + 32 <= n; x += 32) {
            // Pixel k starts at byte 3k; the last four (bytes 84 to 95) are
            // loaded from byte 80.
            const std::uint8_t* p = px + 3 * x;
            block.run(Pairs::of(spread256(p, p + 24, false), spread256(p + 12, p + 36, false)),
                      Pairs::of(spread256(p + 48, p + 72, false), spread256(p + 60, p + 80, true)), p, 3, out + x);
        }
    }
    rows128_24<PairsSsse3>(px + 3 * x, n - x, thresholds, out + x);
    _mm256_zeroupper();
}

#endif  // __AVX2__

}  // namespace
}  // namespace posio::raster::POSIO_FORM
