// toSingleColorData: the bitmap's rows a band at a time through GetDIBits,
// each band dithered by the pure passes at once (bitmap/bands.h).
#include <climits>
#include <cstdint>
#include <cstring>

#include "bitmap/bands.h"
#include "bitmap/raster.h"
#include "posio/bitmap.h"
#include "util/last_error.h"
#include "util/system_dll.h"

namespace raster = posio::raster;

namespace {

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

// The rows through GetDIBits, top row first as GetBitmapBits hands them
// out, each band dithered as the picture rows of its own numbers.
class DibBands final : public posio::bitmap::BandWork {
public:
    DibBands(HBITMAP bitmap, const Picture& p, unsigned char* out)
        : bitmap_(bitmap), p_(p), out_(out), stride_(raster::dib_row_bytes(p.width, p.bits)),
          dc_(CreateCompatibleDC(nullptr)) {}
    ~DibBands() {
        if (dc_) DeleteDC(dc_);
    }
    DibBands(const DibBands&) = delete;
    DibBands& operator=(const DibBands&) = delete;

    // See run_bands: false when the rows could not all be read.
    bool run() { return dc_ && posio::bitmap::run_bands(*this, p_.height, stride_); }

    bool read(std::uint32_t top, std::uint32_t rows, std::uint8_t* band) override {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];  // room for a colour table, which these depths do not have
        } bi;
        bi.header = BITMAPINFOHEADER{};
        bi.header.biSize = sizeof bi.header;
        bi.header.biWidth = static_cast<LONG>(p_.width);
        bi.header.biHeight = -static_cast<LONG>(p_.height);  // top row first, as GetBitmapBits
        bi.header.biPlanes = 1;
        bi.header.biBitCount = static_cast<WORD>(p_.bits);
        bi.header.biCompression = BI_RGB;
        // The first scan line counts from the bottom, also for top-down rows.
        const UINT first = p_.height - top - rows;
        return GetDIBits(dc_, bitmap_, first, rows, band, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS) ==
               static_cast<int>(rows);
    }

    void dither(const std::uint8_t* band, std::uint32_t top, std::uint32_t rows) override {
        raster::dots_band(p_.bits, band, stride_, p_.width, top, rows, out_ + static_cast<std::size_t>(top) * p_.width);
    }

private:
    HBITMAP bitmap_;
    Picture p_;
    unsigned char* out_;
    std::size_t stride_;
    HDC dc_;
};

// The picture as one GetBitmapBits copy, read through info's row bytes.
int convert_whole(HBITMAP bitmap, const Picture& p, std::size_t stride, unsigned char* out) {
    const std::size_t total = stride * p.height;
    const posio::bitmap::BandBuffer copy(total);
    if (!copy.data()) return posio::failed(0, "out of memory");
    const LONG got = GetBitmapBits(bitmap, static_cast<LONG>(total), copy.data());
    if (got <= 0) return posio::failed(0, "GetBitmapBits copied nothing", GetLastError());
    // Bytes the copy did not reach read as 0, as in a cleared buffer.
    if (static_cast<std::size_t>(got) < total) std::memset(copy.data() + got, 0, total - static_cast<std::size_t>(got));
    // 32 bits: the pixels are one run of 4-byte groups, without row padding.
    const std::size_t rowStep = p.bits == 32 ? static_cast<std::size_t>(p.width) * 4 : stride;
    raster::dots_band(p.bits, copy.data(), rowStep, p.width, 0, p.height, out);
    return 1;
}

}  // namespace

POSIO_FN(int) toSingleColorData(HBITMAP bitmap, BITMAP* info, unsigned char* out) {
    if (!info || !out) return posio::failed(0, "info or out is NULL");
    if (!posio::system_dll_ready(posio::SystemDll::Drawing)) return posio::failed(0, "load gdi32.dll", GetLastError());
    const long long width = info->bmWidth, height = info->bmHeight, stride = info->bmWidthBytes;
    long long rowNeed;
    switch (info->bmBitsPixel) {
    case 1: rowNeed = (width + 7) / 8; break;
    case 24: rowNeed = width * 3; break;
    case 32: rowNeed = width * 4; break;
    default:  // no gray value can be read: refuse rather than print all black
        posio::fail_stepf(0, "bmBitsPixel is %u: only 1, 24 and 32 are read", info->bmBitsPixel);
        return 0;
    }
    if (width <= 0 || height <= 0) return posio::failed(0, "bmWidth or bmHeight is 0 or less");
    if (stride < rowNeed) return posio::failed(0, "bmWidthBytes is too small for a row");
    // One GetBitmapBits call takes a LONG count; out must be addressable.
    const long long total = height * stride;
    if (total > LONG_MAX || static_cast<unsigned long long>(width * height) > SIZE_MAX)
        return posio::failed(0, "the bitmap is larger than one GetBitmapBits call copies");

    const Picture p{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), info->bmBitsPixel};
    const std::size_t rowBytes = copy_stride(bitmap, *info, p);
    // When the bands stop part way (a row GetDIBits no longer reads even on
    // its own), the whole copy may still be had; if not, out holds the rows
    // dithered so far, since keeping its old bytes would take a copy of it.
    if (rows_come_in_bands(rowBytes, p) && DibBands(bitmap, p, out).run())
        return 1;
    return convert_whole(bitmap, p, rowBytes, out);
}
