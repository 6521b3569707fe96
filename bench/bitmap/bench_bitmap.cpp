// Speed of the one-bit conversion on a receipt-sized image and a photo:
// the kernels at each source depth next to a plain scalar version of the
// same formula, toSingleColorData end to end next to a bare GetBitmapBits
// of the same bitmap, and the packing. Prints megapixels per second and
// ratios measured in this run; writes each image as a PPM for the
// comparisons of bench/bitmap/run.sh.
// A host converts one receipt now and then, between other work, so the
// 32-bit call is also timed as such a one-off call (caches evicted, the
// process idle for 50 ms before it) beside the tight loop, with a plain
// single-thread loop of GetDIBits bands plus the same kernel as the
// reference.
// Usage: bench_bitmap.exe [folder for the PPM files | --one-off]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/raster.h"
#include "posio/bitmap.h"

namespace {

struct Image {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::uint8_t> px;  // 4 bytes per pixel: blue, green, red, unused
};

std::uint32_t rng_state = 12345;
std::uint32_t next_random() {
    rng_state = rng_state * 1664525u + 1013904223u;
    return rng_state >> 8;
}

std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A receipt: white paper, dark lines of "text", a shaded logo at the top.
Image receipt() {
    Image img{"receipt", 576, 2000, {}};
    img.px.assign(std::size_t(img.width) * img.height * 4, 255);
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            std::uint8_t* p = &img.px[(std::size_t(y) * img.width + x) * 4];
            if (y < 400) {  // logo: radial shading with noise
                int dx = int(x) - 288, dy = int(y) - 200;
                int v = (dx * dx + dy * dy) / 160 + int(next_random() % 17) - 8;
                p[0] = clamp8(v + 40);
                p[1] = clamp8(v);
                p[2] = clamp8(255 - v);
            } else if ((y / 12) % 3 != 2 && (x / 7) % 9 != 8 && ((x * 7 + y * 3) % 11) < 6) {
                p[0] = p[1] = p[2] = clamp8(20 + int(next_random() % 30));  // ink
            }
        }
    return img;
}

// A photo: smooth colour gradients with sensor noise.
Image photo() {
    Image img{"photo", 4000, 3000, {}};
    img.px.resize(std::size_t(img.width) * img.height * 4);
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            std::uint8_t* p = &img.px[(std::size_t(y) * img.width + x) * 4];
            int n = int(next_random() % 25) - 12;
            p[0] = clamp8(int(x * 255 / img.width) + n);
            p[1] = clamp8(int(y * 255 / img.height) + n);
            p[2] = clamp8(int(((x + y) / 27) % 256) + n);
            p[3] = 0;
        }
    return img;
}

// The formula as written: a gray pass in double, then a threshold pass, over
// pixels of `bytes` bytes (3 or 4) in rows `stride` apart.
void scalar_dots(const std::uint8_t* s, std::uint32_t w, std::uint32_t h, std::size_t bytes, std::size_t stride,
                 std::uint8_t* out) {
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = s + std::size_t(y) * stride + x * bytes;
            out[std::size_t(y) * w + x] = static_cast<std::uint8_t>((p[1] * 0.59 + p[0] * 0.30) + p[2] * 0.11);
        }
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t& g = out[std::size_t(y) * w + x];
            g = posio::raster::kThreshold.v[x % 16][y % 16] >= g ? 1 : 0;
        }
}

// The 1-bit formula as written: a set bit is gray 255, a clear one gray 0.
void scalar_dots1(const std::uint8_t* s, std::uint32_t w, std::uint32_t h, std::size_t stride, std::uint8_t* out) {
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int gray = (s[std::size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            out[std::size_t(y) * w + x] = posio::raster::kThreshold.v[x % 16][y % 16] >= gray ? 1 : 0;
        }
}

void scalar_pack(const std::uint8_t* plane, std::uint32_t w, std::uint32_t h, std::uint32_t rowBytes,
                 std::uint8_t* rows) {
    std::memset(rows, 0, std::size_t(rowBytes) * h);
    for (std::uint32_t r = 0; r < h; ++r) {
        std::uint8_t* row = rows + std::size_t(h - 1 - r) * rowBytes;
        for (std::uint32_t x = 0; x < w; ++x)
            if (plane[std::size_t(r) * w + x] == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
}

double now_seconds() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(freq.QuadPart);
}

// Megapixels per second of the best run, repeating for at least 0.5 s.
template <class F>
double rate(double megapixels, F&& run) {
    double best = 1e30, spent = 0;
    for (int i = 0; i < 3 || spent < 0.5; ++i) {
        double t0 = now_seconds();
        run();
        double t = now_seconds() - t0;
        spent += t;
        best = std::min(best, t);
    }
    return megapixels / best;
}

void write_ppm(const Image& img, const std::string& folder) {
    std::string path = folder + "\\" + img.name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%u %u\n255\n", img.width, img.height);
    std::vector<std::uint8_t> row(std::size_t(img.width) * 3);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint8_t* p = &img.px[(std::size_t(y) * img.width + x) * 4];
            row[x * 3] = p[2];
            row[x * 3 + 1] = p[1];
            row[x * 3 + 2] = p[0];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

// The same picture at 24 bits (rows padded to GetBitmapBits' 2 bytes) and at
// 1 bit (its own dots, a set bit where no dot prints).
std::vector<std::uint8_t> rows24(const Image& img, std::size_t stride) {
    std::vector<std::uint8_t> rows(stride * img.height);
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            std::memcpy(&rows[y * stride + 3 * x], &img.px[(std::size_t(y) * img.width + x) * 4], 3);
    return rows;
}

std::vector<std::uint8_t> rows1(const std::vector<std::uint8_t>& dots, std::uint32_t w, std::uint32_t h,
                                std::size_t stride) {
    std::vector<std::uint8_t> rows(stride * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (!dots[std::size_t(y) * w + x]) rows[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return rows;
}

// toSingleColorData of a device bitmap made from rows, its rate, and whether
// its dots are want.
double end_to_end(double mp, std::uint32_t w, std::uint32_t h, unsigned bits, const std::vector<std::uint8_t>& rows,
                  const std::vector<std::uint8_t>& want, bool* same, double* bareRate = nullptr) {
    HBITMAP bm = CreateBitmap(int(w), int(h), 1, bits, rows.data());
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    std::vector<std::uint8_t> dots(want.size());
    const double r = rate(mp, [&] { toSingleColorData(bm, &info, dots.data()); });
    *same = dots == want;
    if (bareRate) {
        // The host's own copy of the bits, into a buffer it keeps.
        std::vector<std::uint8_t> copy(std::size_t(info.bmWidthBytes) * h);
        *bareRate = rate(mp, [&] { GetBitmapBits(bm, LONG(copy.size()), copy.data()); });
    }
    DeleteObject(bm);
    return r;
}

const char* yes(bool b) { return b ? "yes" : "NO"; }

// Work a host does between two conversions: it walks through more memory
// than the processor's caches hold (64 MiB; the last level of the machines
// measured has 32 MiB), so the call that follows finds neither the picture
// nor its own buffers there.
void other_work() {
    static std::vector<std::uint8_t> junk(std::size_t(64) << 20);
    static std::uint8_t round = 0;
    ++round;
    for (std::size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<std::uint8_t>(junk[i] + round);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference: what a host would write by hand. GetDIBits in bands of 64
// rows, top row first, into one buffer that it keeps, each band dithered by
// the library's kernel at once.
class BandedLoop {
public:
    BandedLoop(HBITMAP bm, std::uint32_t w, std::uint32_t h) : bm_(bm), w_(w), h_(h), band_(std::size_t(w) * 4 * kRows) {}
    void operator()(std::uint8_t* out) {
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = LONG(w_);
        bi.bmiHeader.biHeight = -LONG(h_);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        for (std::uint32_t top = 0; top < h_; top += kRows) {
            const std::uint32_t rows = std::min(kRows, h_ - top);
            GetDIBits(dc, bm_, h_ - top - rows, rows, band_.data(), &bi, DIB_RGB_COLORS);
            posio::raster::dots_band(32, band_.data(), std::size_t(w_) * 4, w_, top, rows, out + std::size_t(top) * w_);
        }
        DeleteDC(dc);
    }

private:
    static constexpr std::uint32_t kRows = 64;
    HBITMAP bm_;
    std::uint32_t w_, h_;
    std::vector<std::uint8_t> band_;
};

// The 32-bit call timed two ways, next to the reference and to a bare
// GetBitmapBits into a buffer the host keeps: in a tight loop, and as a
// one-off call after other work and a pause of 50 ms (the pool's threads
// then wait idle). Milliseconds, medians of 21 rounds; the ways take turns
// within each round, so that a change in the machine's load meets all.
void one_off(const Image& img, const std::vector<std::uint8_t>& want) {
    const std::uint32_t w = img.width, h = img.height;
    HBITMAP bm = CreateBitmap(int(w), int(h), 1, 32, img.px.data());
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    std::vector<std::uint8_t> out(want.size()), copy(std::size_t(info.bmWidthBytes) * h);
    BandedLoop banded(bm, w, h);
    struct Way {
        const char* name;
        std::function<void()> run;
        std::vector<double> tight, once;
    } ways[] = {
        {"toSingleColorData", [&] { toSingleColorData(bm, &info, out.data()); }, {}, {}},
        {"banded GetDIBits + kernel", [&] { banded(out.data()); }, {}, {}},
        {"bare GetBitmapBits", [&] { GetBitmapBits(bm, LONG(copy.size()), copy.data()); }, {}, {}},
    };
    bool same = true;
    for (int round = 0; round < 21; ++round)
        for (Way& way : ways) {
            // The tight loop: 20 calls back to back after 3 that warm
            // the caches, their mean.
            for (int i = 0; i < 3; ++i) way.run();
            double t0 = now_seconds();
            for (int i = 0; i < 20; ++i) way.run();
            way.tight.push_back((now_seconds() - t0) * 1e3 / 20);
            other_work();
            Sleep(50);
            t0 = now_seconds();
            way.run();
            way.once.push_back((now_seconds() - t0) * 1e3);
            if (&way != &ways[2]) same = same && out == want;
        }
    const double refOnce = median(ways[1].once), bareOnce = median(ways[2].once);
    std::printf("  32-bit, ms (medians of 21)        tight loop    one-off   one-off vs banded loop   vs GetBitmapBits\n");
    for (Way& way : ways)
        std::printf("  %-30s %10.3f %10.3f %14.2fx %18.2fx\n", way.name, median(way.tight), median(way.once),
                    median(way.once) / refOnce, median(way.once) / bareOnce);
    std::printf("  (same dots: %s)\n", yes(same));
    std::printf("RESULT %s oneoff_vs_banded %.2f\n", img.name, median(ways[0].once) / refOnce);
    std::printf("RESULT %s oneoff_vs_bare %.2f\n", img.name, median(ways[0].once) / bareOnce);
    DeleteObject(bm);
}

void bench(const Image& img, const std::string& folder) {
    const std::uint32_t w = img.width, h = img.height;
    const double mp = double(w) * h / 1e6;
    std::vector<std::uint8_t> dots(std::size_t(w) * h), ref(dots.size());
    std::printf("%s %ux%u (%.2f MP)\n", img.name, w, h, mp);

    // The kernels alone, each on pixels already in memory.
    const std::size_t stride24 = posio::raster::gdi_row_bytes(w, 24), stride1 = posio::raster::gdi_row_bytes(w, 1);
    const double k32 = rate(mp, [&] { posio::raster::dots_plane32(img.px.data(), w, h, dots.data()); });
    const double plain = rate(mp, [&] { scalar_dots(img.px.data(), w, h, 4, std::size_t(w) * 4, ref.data()); });
    const bool sameDots = dots == ref;
    const std::vector<std::uint8_t> dots32 = dots;
    const std::vector<std::uint8_t> px24 = rows24(img, stride24), px1 = rows1(dots32, w, h, stride1);
    const double k24 = rate(mp, [&] { posio::raster::dots_plane24(px24.data(), w, h, stride24, dots.data()); });
    scalar_dots(px24.data(), w, h, 3, stride24, ref.data());
    const bool same24 = dots == ref && dots == dots32;
    const double k1 = rate(mp, [&] { posio::raster::dots_plane1(px1.data(), w, h, stride1, dots.data()); });
    scalar_dots1(px1.data(), w, h, stride1, ref.data());
    const bool same1 = dots == ref;
    std::printf("  kernel 32-bit %8.0f MP/s   scalar %6.0f MP/s   (%.1fx, same dots: %s)\n", k32, plain, k32 / plain,
                yes(sameDots));
    std::printf("  kernel 24-bit %8.0f MP/s   time per pixel %.2fx the 32-bit kernel's (same dots as the formula: %s)\n",
                k24, k32 / k24, yes(same24));
    std::printf("  kernel  1-bit %8.0f MP/s   time per pixel %.2fx the 32-bit kernel's (same dots as the formula: %s)\n",
                k1, k32 / k1, yes(same1));

    // End to end through GDI, as a host calls it, next to the host's own
    // bare GetBitmapBits of the same bitmap.
    bool same32e = false, same24e = false, same1e = false;
    double bare = 0;
    const double e32 = end_to_end(mp, w, h, 32, img.px, dots32, &same32e, &bare);
    const std::vector<std::uint8_t> dots1 = ref;
    const double e24 = end_to_end(mp, w, h, 24, px24, dots32, &same24e);
    const double e1 = end_to_end(mp, w, h, 1, px1, dots1, &same1e);
    std::printf("  toSingleColorData 32-bit %6.0f MP/s   bare GetBitmapBits %6.0f MP/s   time %.2fx GetBitmapBits'"
                " (same dots: %s)\n",
                e32, bare, bare / e32, yes(same32e));
    std::printf("  toSingleColorData 24-bit %6.0f MP/s   time per pixel %.2fx the 32-bit call's (same dots: %s)\n", e24,
                e32 / e24, yes(same24e));
    std::printf("  toSingleColorData  1-bit %6.0f MP/s   time per pixel %.2fx the 32-bit call's (same dots: %s)\n", e1,
                e32 / e1, yes(same1e));

    const std::uint32_t rowBytes = ((w + 7) / 8 + 3) & ~3u;
    std::vector<std::uint8_t> packed(std::size_t(rowBytes) * h), packedRef(packed.size());
    const double pack = rate(mp, [&] { posio::raster::pack_plane(dots32.data(), w, h, rowBytes, packed.data()); });
    const double packPlain = rate(mp, [&] { scalar_pack(dots32.data(), w, h, rowBytes, packedRef.data()); });
    const bool samePack = packed == packedRef;
    std::printf("  packing     library %8.0f MP/s   scalar %6.0f MP/s   (%.1fx, same rows: %s)\n", pack, packPlain,
                pack / packPlain, yes(samePack));
    one_off(img, dots32);
    std::printf("RESULT %s kernel %.1f\n", img.name, k32);
    std::printf("RESULT %s inprocess %.1f\n", img.name, e32);
    std::fflush(stdout);
    if (!folder.empty()) write_ppm(img, folder);
}

}  // namespace

int main(int argc, char** argv) {
    // --one-off: only the table of one-off calls, for quick comparisons.
    if (argc > 1 && std::strcmp(argv[1], "--one-off") == 0) {
        for (const Image& img : {receipt(), photo()}) {
            std::vector<std::uint8_t> dots(std::size_t(img.width) * img.height);
            posio::raster::dots_plane32(img.px.data(), img.width, img.height, dots.data());
            std::printf("%s %ux%u\n", img.name, img.width, img.height);
            one_off(img, dots);
        }
        return 0;
    }
    const std::string folder = argc > 1 ? argv[1] : "";
    bench(receipt(), folder);
    bench(photo(), folder);
    return 0;
}
