// The SSSE3 form: byte shuffles and byte-pair products, 16 pixels at a
// time. Built with -mssse3 (src/bitmap/sources.cmake) and nothing wider.
#define POSIO_FORM ssse3
#include "bitmap/raster_rows.h"

namespace posio::raster {
namespace ssse3 {
namespace {

constexpr std::uint32_t kNeeds = kSse2 | kSse3 | kSsse3;
static_assert(compiled_features() == kNeeds, "raster_ssse3.cpp must be built with -mssse3 and nothing wider");

}  // namespace
}  // namespace ssse3

const RowForm kFormSsse3 = {"SSSE3", ssse3::kNeeds, ssse3::rows128_32<ssse3::PairsSsse3>,
                            ssse3::rows128_24<ssse3::PairsSsse3>};

}  // namespace posio::raster
