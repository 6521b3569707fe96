// The gray formula is exact in the cross-built library: all 16,777,216
// colours through the library's code under Wine, compared with the table
// that gray_table_gen computed natively on x86-64. With x87 doubles (the
// i686 default) about 165 colours would differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "bitmap/raster.h"
#include "harness_env.h"
#include "posio/bitmap.h"

namespace {

constexpr std::uint32_t kColours = 1u << 24;

const std::vector<std::uint8_t>& native_table() {
    static std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(kColours);
        std::wstring path = fixtures::unix_to_wine_path(POSIO_GRAY_TABLE);
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f || std::fread(t.data(), 1, t.size(), f) != t.size()) t.clear();
        if (f) std::fclose(f);
        return t;
    }();
    return table;
}

void colour_bytes(std::uint32_t c, std::uint8_t* p) {
    p[0] = c & 255;
    p[1] = (c >> 8) & 255;
    p[2] = static_cast<std::uint8_t>(c >> 16);
    p[3] = 0x5A;
}

}  // namespace

TEST(Exact, EveryGrayValueMatchesTheNativeFormula) {
    const auto& table = native_table();
    ASSERT_EQ(table.size(), kColours) << "no native table at " << POSIO_GRAY_TABLE;
    long differ = 0;
    for (std::uint32_t c = 0; c < kColours; ++c)
        if (posio::raster::gray_of(c & 255, (c >> 8) & 255, static_cast<std::uint8_t>(c >> 16)) != table[c]) {
            if (differ < 5) ADD_FAILURE() << "colour " << std::hex << c << ": " << std::dec << table[c];
            ++differ;
        }
    EXPECT_EQ(differ, 0);
}

// The 32-bit kernel decides in integers and falls back on the formula only
// at ties: each colour must print at a threshold equal to its native gray
// value and not at one below it.
TEST(Exact, EveryColourFlipsAtItsNativeGrayValue) {
    const auto& table = native_table();
    ASSERT_EQ(table.size(), kColours);
    std::vector<std::uint8_t> px(4 * 16);
    std::uint8_t at[16], below[16], out[16];
    long differ = 0;
    for (std::uint32_t c = 0; c < kColours; c += 16) {
        for (int k = 0; k < 16; ++k) {
            colour_bytes(c + k, &px[4 * k]);
            const std::uint8_t g = table[c + k];
            at[k] = g > 254 ? 254 : g;
            below[k] = g == 0 ? 0 : g - 1;
        }
        posio::raster::dots_row32(px.data(), 16, at, out);
        for (int k = 0; k < 16; ++k) differ += out[k] != (table[c + k] <= 254);
        posio::raster::dots_row32(px.data(), 16, below, out);
        for (int k = 0; k < 16; ++k) differ += out[k] != (table[c + k] == 0);
    }
    EXPECT_EQ(differ, 0);
}

// End to end: one 4096 x 4096 device bitmap holding every colour once.
TEST(Exact, ToSingleColorDataOfEveryColour) {
    const auto& table = native_table();
    ASSERT_EQ(table.size(), kColours);
    std::vector<std::uint8_t> px(4ull * kColours);
    for (std::uint32_t c = 0; c < kColours; ++c) colour_bytes(c, &px[4ull * c]);
    HBITMAP bm = CreateBitmap(4096, 4096, 1, 32, px.data());
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    std::vector<unsigned char> out(kColours);
    ASSERT_EQ(toSingleColorData(bm, &info, out.data()), 1);
    DeleteObject(bm);
    long differ = 0;
    for (std::uint32_t c = 0; c < kColours; ++c) {
        const std::uint32_t x = c % 4096, y = c / 4096;
        differ += out[c] != (posio::raster::kThreshold.v[x % 16][y % 16] >= table[c] ? 1 : 0);
    }
    EXPECT_EQ(differ, 0);
}
