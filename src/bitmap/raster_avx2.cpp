// The AVX2 form: the SSSE3 steps on 32 pixels at a time. Built with -mavx2
// (src/bitmap/sources.cmake) and nothing wider; -mavx2 also lets the
// compiler use SSE4.1, SSE4.2 and POPCNT, so the form needs them too.
#define POSIO_FORM avx2
#include "bitmap/raster_rows.h"

namespace posio::raster {
namespace avx2 {
namespace {

constexpr std::uint32_t kNeeds = kSse2 | kSse3 | kSsse3 | kSse41 | kSse42 | kPopcnt | kAvx | kYmmState | kAvx2;
static_assert(compiled_features() == kNeeds, "raster_avx2.cpp must be built with -mavx2 and nothing wider");

struct PairsAvx2 {
    static __m256i of(__m256i g0, __m256i g1) {
        const __m256i weights = _mm256_set1_epi32(30 | (59 << 8) | (11 << 16));
        return _mm256_hadd_epi16(_mm256_maddubs_epi16(g0, weights), _mm256_maddubs_epi16(g1, weights));
    }
};

}  // namespace
}  // namespace avx2

const RowForm kFormAvx2 = {"AVX2", avx2::kNeeds, avx2::rows256_32<avx2::PairsAvx2>,
                           avx2::rows256_24<avx2::PairsAvx2>};

}  // namespace posio::raster
