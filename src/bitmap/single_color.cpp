// toSingleColorData: the bitmap's rows a band at a time through GetDIBits
// into one small buffer, kept from call to call, then the pure dithering
// passes.
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "bitmap/raster.h"
#include "posio/bitmap.h"
#include "util/system_dll.h"

namespace raster = posio::raster;

namespace {

// Small enough to stay in the cache between GetDIBits writing a band and the
// kernel reading it, large enough that the per-band calls cost little.
constexpr std::size_t kBandBytes = 256 * 1024;

// The band buffer of the last call, kept for the next one: memory fresh from
// the system costs more to touch for the first time than the dithering of
// the band (and the heap hands blocks of this size back to the system when
// they are freed). A call made while another holds the kept buffer takes a
// buffer of its own; one process keeps one buffer at most.
class KeptBand {
public:
    void* take() {
        void* band = kept_.exchange(nullptr);
        return band ? band : std::malloc(kBandBytes);
    }
    void give(void* band) { std::free(kept_.exchange(band)); }
    ~KeptBand() { std::free(kept_.load()); }

private:
    std::atomic<void*> kept_{nullptr};
};
KeptBand g_band;

struct Picture {
    std::uint32_t width, height;
    unsigned bits;
};

// The bytes from one row of GetBitmapBits' copy to the next, as info
// describes them. GetBitmapBits aligns rows to 2 bytes for every kind of
// bitmap, while GetObject gives a DIB section's own stride, aligned to 4:
// read at that stride, the copy of a 24-bit DIB section whose width is 2 or
// 3 modulo 4, or of most narrow one-bit ones, came out sheared. So the
// bitmap's own description (its size and depth, and the row bytes GetObject
// gives it) is read at the stride the copy really has; another description
// is taken at its word.
std::size_t copy_stride(HBITMAP bitmap, const BITMAP& info, const Picture& p) {
    BITMAP own;
    if (GetObjectW(bitmap, sizeof own, &own) == static_cast<int>(sizeof own) &&
        own.bmWidth == info.bmWidth && own.bmHeight == info.bmHeight &&
        own.bmBitsPixel == info.bmBitsPixel && own.bmWidthBytes == info.bmWidthBytes)
        return raster::gdi_row_bytes(p.width, p.bits);
    return static_cast<std::size_t>(info.bmWidthBytes);
}

// Whether GetDIBits hands out the very rows that GetBitmapBits would and
// that info describes, so that the picture may be read a band at a time:
// info describes the bitmap's own rows as GetBitmapBits copies them.
// Otherwise (a description of another bitmap) only the whole copy of
// GetBitmapBits gives the bytes that info's rows point at.
// One-bit pictures are copied whole as well: their copy is a 32nd of a
// 32-bit picture's, and GetDIBits converts one-bit rows pixel by pixel
// (under Wine 200 times slower than GetBitmapBits copies them).
bool rows_come_in_bands(std::size_t stride, const Picture& p) {
    return p.bits != 1 && stride == raster::gdi_row_bytes(p.width, p.bits);
}

// False when any band could not be read; out may then hold some bands.
bool convert_in_bands(HBITMAP bitmap, const Picture& p, unsigned char* out) {
    const std::size_t stride = raster::dib_row_bytes(p.width, p.bits);
    // A row wider than a band has a band of its own.
    const bool wide = stride > kBandBytes;
    std::uint32_t bandRows = wide ? 1 : static_cast<std::uint32_t>(kBandBytes / stride);
    if (bandRows > p.height) bandRows = p.height;
    void* band = wide ? std::malloc(stride) : g_band.take();
    HDC dc = band ? CreateCompatibleDC(nullptr) : nullptr;
    bool ok = dc != nullptr;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];  // GetDIBits fills in the two of a one-bit bitmap
    } bi;
    for (std::uint32_t top = 0; ok && top < p.height; top += bandRows) {
        const std::uint32_t n = p.height - top < bandRows ? p.height - top : bandRows;
        bi.header = BITMAPINFOHEADER{};
        bi.header.biSize = sizeof bi.header;
        bi.header.biWidth = static_cast<LONG>(p.width);
        bi.header.biHeight = -static_cast<LONG>(p.height);  // top row first, as GetBitmapBits
        bi.header.biPlanes = 1;
        bi.header.biBitCount = static_cast<WORD>(p.bits);
        bi.header.biCompression = BI_RGB;
        // The first scan line counts from the bottom, also for top-down rows.
        const UINT first = p.height - top - n;
        ok = GetDIBits(dc, bitmap, first, n, band, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS) ==
                 static_cast<int>(n) &&
             raster::dots_band(p.bits, static_cast<const std::uint8_t*>(band), stride, p.width, top, n,
                               out + static_cast<std::size_t>(top) * p.width);
    }
    if (dc) DeleteDC(dc);
    if (wide)
        std::free(band);
    else if (band)
        g_band.give(band);
    return ok;
}

// The picture as one GetBitmapBits copy, read through info's row bytes.
int convert_whole(HBITMAP bitmap, const Picture& p, std::size_t stride, unsigned char* out) {
    const std::size_t total = stride * p.height;
    void* scratch = std::calloc(total, 1);
    if (!scratch) return 0;
    if (GetBitmapBits(bitmap, static_cast<LONG>(total), scratch) <= 0) {
        std::free(scratch);
        return 0;
    }
    // 32 bits: the pixels are one run of 4-byte groups, without row padding.
    const std::size_t rowStep = p.bits == 32 ? static_cast<std::size_t>(p.width) * 4 : stride;
    raster::dots_band(p.bits, static_cast<const std::uint8_t*>(scratch), rowStep, p.width, 0, p.height, out);
    std::free(scratch);
    return 1;
}

}  // namespace

POSIO_FN(int) toSingleColorData(HBITMAP bitmap, BITMAP* info, unsigned char* out) {
    if (!info || !out || !posio::system_dll_ready(posio::SystemDll::Drawing)) return 0;
    const long long width = info->bmWidth, height = info->bmHeight, stride = info->bmWidthBytes;
    long long rowNeed;
    switch (info->bmBitsPixel) {
    case 1: rowNeed = (width + 7) / 8; break;
    case 24: rowNeed = width * 3; break;
    case 32: rowNeed = width * 4; break;
    default: return 0;  // no gray value can be read: refuse rather than print all black
    }
    if (width <= 0 || height <= 0 || stride < rowNeed) return 0;
    // One GetBitmapBits call takes a LONG count; out must be addressable.
    const long long total = height * stride;
    if (total > LONG_MAX || static_cast<unsigned long long>(width * height) > SIZE_MAX) return 0;

    const Picture p{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), info->bmBitsPixel};
    const std::size_t rowBytes = copy_stride(bitmap, *info, p);
    if (rows_come_in_bands(rowBytes, p) && convert_in_bands(bitmap, p, out)) return 1;
    return convert_whole(bitmap, p, rowBytes, out);
}
