// Speed of the one-bit conversion: the library's dithering and packing next
// to a plain scalar version of the same formula, on a receipt-sized image
// and a photo. Prints megapixels per second; writes each image as a PPM for
// the ImageMagick comparison of bench/bitmap/run.sh.
// Usage: bench_bitmap.exe [folder for the PPM files]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The formula as written: a gray pass in double, then a threshold pass.
void scalar_dots(const Image& img, std::uint8_t* out) {
    const std::uint32_t w = img.width, h = img.height;
    const std::uint8_t* s = img.px.data();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = s + (std::size_t(y) * w + x) * 4;
            out[std::size_t(y) * w + x] = static_cast<std::uint8_t>((p[1] * 0.59 + p[0] * 0.30) + p[2] * 0.11);
        }
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t& g = out[std::size_t(y) * w + x];
            g = posio::raster::kThreshold.v[x % 16][y % 16] >= g ? 1 : 0;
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

void bench(const Image& img, const std::string& folder) {
    const std::uint32_t w = img.width, h = img.height;
    const double mp = double(w) * h / 1e6;
    std::vector<std::uint8_t> dots(std::size_t(w) * h), ref(dots.size());

    const double lib = rate(mp, [&] { posio::raster::dots_plane32(img.px.data(), w, h, dots.data()); });
    const double plain = rate(mp, [&] { scalar_dots(img, ref.data()); });
    const bool sameDots = dots == ref;

    // End to end through GDI, for scale: GetBitmapBits copies the pixels first.
    HBITMAP bm = CreateBitmap(int(w), int(h), 1, 32, img.px.data());
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    const double gdi = rate(mp, [&] { toSingleColorData(bm, &info, ref.data()); });
    const bool sameGdi = dots == ref;
    DeleteObject(bm);

    const std::uint32_t rowBytes = ((w + 7) / 8 + 3) & ~3u;
    std::vector<std::uint8_t> packed(std::size_t(rowBytes) * h), packedRef(packed.size());
    const double pack = rate(mp, [&] { posio::raster::pack_plane(dots.data(), w, h, rowBytes, packed.data()); });
    const double packPlain = rate(mp, [&] { scalar_pack(dots.data(), w, h, rowBytes, packedRef.data()); });
    const bool samePack = packed == packedRef;

    std::printf("%s %ux%u (%.2f MP)\n", img.name, w, h, mp);
    std::printf("  conversion  library %8.0f MP/s   scalar %6.0f MP/s   (%.1fx, same dots: %s)\n", lib, plain,
                lib / plain, sameDots ? "yes" : "NO");
    std::printf("  toSingleColorData with GetBitmapBits %6.0f MP/s   (same dots: %s)\n", gdi, sameGdi ? "yes" : "NO");
    std::printf("  packing     library %8.0f MP/s   scalar %6.0f MP/s   (%.1fx, same rows: %s)\n", pack, packPlain,
                pack / packPlain, samePack ? "yes" : "NO");
    std::printf("RESULT %s conversion %.1f\n", img.name, lib);
    std::fflush(stdout);
    if (!folder.empty()) write_ppm(img, folder);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "";
    bench(receipt(), folder);
    bench(photo(), folder);
    return 0;
}
