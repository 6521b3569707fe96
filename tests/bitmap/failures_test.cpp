// toSingleColorData when GDI or the heap fails part way: reads and buffers
// made to fail through the band seam (bitmap/bands.h), since neither can be
// made to fail on demand. 0 means out untouched, except when no row at all
// can be had any more after some were dithered (the header's one case).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bitmap/bands.h"
#include "bitmap/raster.h"
#include "posio/bitmap.h"

namespace {

namespace bitmap = posio::bitmap;

// The read that fails: from the first band starting at or after row
// g_failFrom, whole bands only or single rows of it too.
std::uint32_t g_failFrom;
bool g_rowsFailToo;
bool failing_read(std::uint32_t top, std::uint32_t rows) {
    if (rows > 1) return top >= g_failFrom;
    return g_rowsFailToo && top >= g_failFrom;
}

TEST(ToSingleColorDataFailures, OutIsWholeOrUntouched) {
    const int w = 576, h = 600;  // 113 rows a band: 6 bands
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    std::uint32_t seed = 3;
    for (auto& b : px) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    HBITMAP bm = CreateBitmap(w, h, 1, 32, px.data());
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    std::vector<unsigned char> want(std::size_t(w) * h);
    posio::raster::dots_plane32(px.data(), w, h, want.data());
    const std::size_t rowDots = w, firstFailing = 339;  // the fourth band's first row

    struct Case {
        const char* what;
        std::uint32_t failFrom;  // 0: the first band
        bool rowsFailToo;
        bool wholeCopy;  // whether the whole copy's memory can be had
        int result;
        std::size_t ditheredRows;  // rows of out that hold dots; the rest stay as they were
    } cases[] = {
        {"the first band fails, the whole copy is read", 0, true, true, 1, h},
        {"the first band fails, no memory for the whole copy", 0, true, false, 0, 0},
        {"a later band fails, its rows are read one by one", firstFailing, false, false, 1, h},
        {"a later band and its rows fail, the whole copy is read", firstFailing, true, true, 1, h},
        {"a later band and its rows fail, no memory for the whole copy", firstFailing, true, false, 0, firstFailing},
    };
    for (const Case& c : cases) {
        bitmap::BandSeamsOverride restore(bitmap::band_seams());
        g_failFrom = c.failFrom;
        g_rowsFailToo = c.rowsFailToo;
        bitmap::band_seams().failRead = failing_read;
        if (!c.wholeCopy) bitmap::band_seams().maxBuffer = bitmap::kBandBytes;
        std::vector<unsigned char> out(want.size(), 0xEE);
        EXPECT_EQ(toSingleColorData(bm, &info, out.data()), c.result) << c.what;
        const std::size_t split = c.ditheredRows * rowDots;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + split, want.begin())) << c.what;
        EXPECT_TRUE(std::all_of(out.begin() + split, out.end(), [](unsigned char d) { return d == 0xEE; })) << c.what;
    }
    DeleteObject(bm);
}

}  // namespace
