// The baseline form: SSE2, which both Windows builds and every x86-64
// processor have (the rest of the library is built for it as well), or the
// plain rows in a build without SSE2. Built with the library's own flags.
#define POSIO_FORM sse2
#include "bitmap/raster_rows.h"

namespace posio::raster {

#if defined(__SSE2__)

namespace sse2 {
namespace {

constexpr std::uint32_t kNeeds = kSse2;
static_assert(compiled_features() == kNeeds, "raster_sse2.cpp is built for more than SSE2");

// Two products of 16-bit pairs per 4-byte group (b0 x 30 + b2 x 11, b1 x 59
// + b3 x 0); the 3-byte pixels spread by shifts and one shuffle: shifting q
// up by k bytes puts pixel k at group k, and one shuffle takes group k of
// each.
struct PairsSse2 {
    static __m128i of(__m128i g0, __m128i g1) {
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        const __m128i weights02 = _mm_set1_epi32(30 | (11 << 16));  // b0, b2 as 16-bit pairs
        const __m128i weights1 = _mm_set1_epi32(59);                // b1, b3 as 16-bit pairs
        auto four = [&](__m128i q) {
            return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(q, lowBytes), weights02),
                                 _mm_madd_epi16(_mm_srli_epi16(q, 8), weights1));
        };
        return _mm_packs_epi32(four(g0), four(g1));  // at most 25500: nothing saturates
    }
    static __m128i spread(__m128i q) {
        const __m128 a = _mm_castsi128_ps(q), b = _mm_castsi128_ps(_mm_slli_si128(q, 1));
        const __m128 c = _mm_castsi128_ps(_mm_slli_si128(q, 2)), d = _mm_castsi128_ps(_mm_slli_si128(q, 3));
        const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 0, 0));  // a0 a0 b1 b1
        const __m128 cd = _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 3, 2, 2));  // c2 c2 d3 d3
        return _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    static __m128i spread_last(__m128i q) { return spread(_mm_srli_si128(q, 4)); }
};

}  // namespace
}  // namespace sse2

const RowForm kFormSse2 = {"SSE2", sse2::kNeeds, sse2::rows128_32<sse2::PairsSse2>,
                           sse2::rows128_24<sse2::PairsSse2>};

#else

namespace sse2 {
namespace {

void row32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    rest_of_row32(px, n, thresholds, out, 0);
}
void row24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    rest_of_row24(px, n, thresholds, out, 0);
}

}  // namespace
}  // namespace sse2

const RowForm kFormPlain = {"plain", 0, sse2::row32, sse2::row24};

#endif

}  // namespace posio::raster
