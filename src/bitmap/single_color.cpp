// toSingleColorData: GetBitmapBits, then the pure dithering passes.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "bitmap/raster.h"
#include "posio/bitmap.h"

POSIO_FN(int) toSingleColorData(HBITMAP bitmap, BITMAP* info, unsigned char* out) {
    if (!info || !out) return 0;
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

    void* scratch = std::calloc(static_cast<std::size_t>(total), 1);
    if (!scratch) return 0;
    if (GetBitmapBits(bitmap, static_cast<LONG>(total), scratch) <= 0) {
        std::free(scratch);
        return 0;
    }
    const auto* bits = static_cast<const std::uint8_t*>(scratch);
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    switch (info->bmBitsPixel) {
    case 1: posio::raster::dots_plane1(bits, w, h, static_cast<std::size_t>(stride), out); break;
    case 24: posio::raster::dots_plane24(bits, w, h, static_cast<std::size_t>(stride), out); break;
    default: posio::raster::dots_plane32(bits, w, h, out); break;
    }
    std::free(scratch);
    return 1;
}
