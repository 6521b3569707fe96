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

// The 32- and 24-bit kernels decide in integers and fall back on the
// formula only at ties: each colour must print at a threshold equal to its
// native gray value and not at one below it.
TEST(Exact, EveryColourFlipsAtItsNativeGrayValue) {
    const auto& table = native_table();
    ASSERT_EQ(table.size(), kColours);
    struct Kernel {
        std::size_t bytes;
        posio::raster::RowKernel row;
    };
    std::vector<Kernel> kernels = {{4, posio::raster::dots_row32}, {3, posio::raster::dots_row24}};
    std::size_t n = 0;
    const posio::raster::RowVariant* v = posio::raster::row_variants(&n);
    for (std::size_t i = 0; i < n; ++i) kernels.push_back({v[i].bitsPerPixel / 8u, v[i].row});
    for (const Kernel& k : kernels) {
        // A row of 32 holding the 16 colours twice: the widest kernels take
        // 32 pixels at a time, with the 16 thresholds twice.
        std::vector<std::uint8_t> px(4 * 32 + 1);
        std::uint8_t at[16], below[16], out[32];
        long differ = 0;
        for (std::uint32_t c = 0; c < kColours; c += 16) {
            for (int i = 0; i < 32; ++i) colour_bytes(c + i % 16, &px[k.bytes * i]);
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t g = table[c + i];
                at[i] = g > 254 ? 254 : g;
                below[i] = g == 0 ? 0 : g - 1;
            }
            k.row(px.data(), 32, at, out);
            for (int i = 0; i < 32; ++i) differ += out[i] != (table[c + i % 16] <= 254);
            k.row(px.data(), 32, below, out);
            for (int i = 0; i < 32; ++i) differ += out[i] != (table[c + i % 16] == 0);
        }
        EXPECT_EQ(differ, 0) << k.bytes * 8 << " bits, kernel " << (&k - kernels.data());
    }
}

// End to end: one 4096 x 4096 device bitmap holding every colour once, at
// 32 and at 24 bits per pixel.
TEST(Exact, ToSingleColorDataOfEveryColour) {
    const auto& table = native_table();
    ASSERT_EQ(table.size(), kColours);
    for (std::size_t bytes : {4, 3}) {
        std::vector<std::uint8_t> px(bytes * kColours + 1);
        for (std::uint32_t c = 0; c < kColours; ++c) colour_bytes(c, &px[bytes * c]);
        HBITMAP bm = CreateBitmap(4096, 4096, 1, static_cast<UINT>(bytes * 8), px.data());
        ASSERT_NE(bm, nullptr);
        px = {};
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
        EXPECT_EQ(differ, 0) << bytes * 8 << " bits";
    }
}
