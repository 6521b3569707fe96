// The AVX-VNNI form: the AVX2 form with one byte dot product per group in
// place of the byte-pair products and their sums. Built with -mavx2
// -mavxvnni (src/bitmap/sources.cmake): the only file where the compiler may
// use the dot-product instructions, which AVX2 processors without AVX-VNNI
// lack.
#define POSIO_FORM avxvnni
#include "bitmap/raster_rows.h"

namespace posio::raster {
namespace avxvnni {
namespace {

constexpr std::uint32_t kNeeds =
    kSse2 | kSse3 | kSsse3 | kSse41 | kSse42 | kPopcnt | kAvx | kYmmState | kAvx2 | kAvxVnni;
static_assert(compiled_features() == kNeeds,
              "raster_avxvnni.cpp must be built with -mavx2 -mavxvnni and nothing wider");

struct PairsVnni {
    static __m256i of(__m256i g0, __m256i g1) {
        const __m256i weights = _mm256_set1_epi32(30 | (59 << 8) | (11 << 16)), zero = _mm256_setzero_si256();
        return _mm256_packs_epi32(_mm256_dpbusd_avx_epi32(zero, g0, weights),
                                  _mm256_dpbusd_avx_epi32(zero, g1, weights));
    }
};

}  // namespace
}  // namespace avxvnni

const RowForm kFormAvxVnni = {"AVX-VNNI", avxvnni::kNeeds, avxvnni::rows256_32<avxvnni::PairsVnni>,
                              avxvnni::rows256_24<avxvnni::PairsVnni>};

}  // namespace posio::raster
