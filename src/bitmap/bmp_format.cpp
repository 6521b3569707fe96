/*
 * Checks, measures and builds Windows bitmaps in plain byte buffers, without allocating or keeping
 * any state. Loading relies on layout_dib, which accepts a DIB only if its parts fit the buffer,
 * and the field accessors read without bounds checks of their own. Building and joining go in two
 * steps: single_sizes or plan_join refuses what does not fit and yields the sizes, the caller
 * allocates that much, and write_single_headers or write_join fills it. The writers trust those
 * sizes, so they must not run after a refusal.
 */
#include "bitmap/bmp_format.h"

#include <cstring>

namespace posio::bmp {

namespace {

// The compression values whose rows are stored plainly, so that layout_dib can work out their
// length from width and depth.
constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr std::uint32_t kSingleHead = kInfoHeaderSize + 2 * 4;  // info header + two colours

}  // namespace

bool has_signature(const std::uint8_t* fileHeader) {
    return get16(fileHeader + fh::bfType) == kSignature;
}

// A count stated in the header is returned as it stands, even one larger than the depth can use;
// layout_dib checks that such a table fits.
std::uint32_t number_of_colors(const std::uint8_t* info) {
    std::uint32_t used = get32(info + ih::biClrUsed);
    if (used != 0) return used;
    switch (get16(info + ih::biBitCount)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// A stated size wins. Without one, 100 by 50 pixels at 24 bits give 120000.
std::uint32_t image_size(const std::uint8_t* info) {
    std::uint32_t size = get32(info + ih::biSizeImage);
    if (size != 0) return size;
    // A count of bits, wrapping at 32 bits as the interface states.
    return get32(info + ih::biWidth) * get32(info + ih::biHeight) * get16(info + ih::biBitCount);
}

// Depths not listed count one byte per pixel: 5 pixels at 8 bits give 5, raised to 8, and at 24
// bits 15, raised to 16.
std::uint32_t dib_width_bytes(const std::uint8_t* info) {
    std::uint32_t width = get32(info + ih::biWidth);
    std::uint32_t bytes;
    switch (get16(info + ih::biBitCount)) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 1) / 2; break;
    case 24: bytes = width * 3; break;
    default: bytes = width; break;
    }
    return (bytes + 3) & ~3u;
}

std::uint16_t core_num_colors(const std::uint8_t* header) {
    switch (get16(header + 10)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

bool layout_dib(const std::uint8_t* dib, std::uint64_t dibSize, DibLayout* out) {
    // Has to come first: every field read below lies within these 40 bytes.
    if (dibSize < kInfoHeaderSize || dibSize > UINT32_MAX) return false;
    const std::uint64_t headerSize = get32(dib + ih::biSize);
    if (headerSize < kInfoHeaderSize || headerSize > dibSize) return false;
    const std::uint64_t colors = number_of_colors(dib);
    // Computed in 64 bits, so that a huge biClrUsed cannot wrap to a small offset. An 8-bit image
    // with a 40-byte header and no stated count gives 40 + 4 * 256 = 1064.
    const std::uint64_t dataOffset = headerSize + 4 * colors;
    if (dataOffset > dibSize) return false;
    const std::uint64_t dataSize = dibSize - dataOffset;

    // No bits per pixel, no rows: the class's own row width (biWidth bytes
    // for it) would send a host past the end of the buffer.
    const std::uint16_t bits = get16(dib + ih::biBitCount);
    if (bits == 0) return false;
    const std::uint32_t compression = get32(dib + ih::biCompression);
    if (compression == kBiRgb || compression == kBiBitfields || compression == kBiAlphaBitfields) {
        const std::int64_t width = get32s(dib + ih::biWidth);
        std::int64_t height = get32s(dib + ih::biHeight);
        if (width < 0) return false;
        // Only the number of rows matters here. In 64 bits even the lowest 32-bit height can be
        // negated.
        if (height < 0) height = -height;
        // Every row must be there at the format's own stride and at the one
        // GetDibWidthBytes reports, which is longer for depths its table
        // does not know (2, 3, 5 ... bits).
        std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
        // At 2 bits and 100 pixels the format's stride is 28 but the reported one 100, so 100
        // bytes per row are required.
        const std::uint64_t reported = dib_width_bytes(dib);
        if (reported > stride) stride = reported;
        // Divides because stride times height could pass 64 bits. With 100 data bytes and 3 rows
        // the quotient is 33, so a stride of 36 is refused.
        if (height != 0 && stride > dataSize / static_cast<std::uint64_t>(height)) return false;
    }
    // Applies to every compression, and for compressed images it is the only test of the pixel
    // data's size. A field of 0 passes.
    if (get32(dib + ih::biSizeImage) > dataSize) return false;

    // Written only on success; each value is at most dibSize, so the casts lose nothing.
    out->colors = static_cast<std::uint32_t>(colors);
    out->dataOffset = static_cast<std::uint32_t>(dataOffset);
    out->dataSize = static_cast<std::uint32_t>(dataSize);
    return true;
}

bool layout_file(const std::uint8_t* bytes, std::uint64_t size, DibLayout* out) {
    // The size is tested before the signature is read, and it keeps the subtraction below from
    // wrapping.
    if (size < kFileHeaderSize || !has_signature(bytes)) return false;
    return layout_dib(bytes + kFileHeaderSize, size - kFileHeaderSize, out);
}

bool single_sizes(std::int32_t width, std::int32_t height, SingleSizes* out) {
    if (width < 0 || height < 0) return false;
    // Pixels are rounded up to bytes, then bytes to a multiple of 4: 33 pixels need 5 bytes and
    // take 8. A width of 0 gives rows of 0 bytes.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) + 7) / 8 + 3) & ~3ull;
    const std::uint64_t pixSize = rowBytes * static_cast<std::uint64_t>(height);
    // The file size (pixSize + 62) is a 32-bit header field.
    if (pixSize > UINT32_MAX - kFileHeaderSize - kSingleHead) return false;
    out->rowBytes = static_cast<std::uint32_t>(rowBytes);
    out->pixSize = static_cast<std::uint32_t>(pixSize);
    out->dibSize = static_cast<std::uint32_t>(kSingleHead + pixSize);
    return true;
}

void write_single_headers(std::int32_t width, std::int32_t height, const SingleSizes& sizes,
                          std::uint8_t* fileHeader, std::uint8_t* dib) {
    // Clearing first leaves the reserved fields at 0.
    std::memset(fileHeader, 0, kFileHeaderSize);
    put16(fileHeader + fh::bfType, kSignature);
    put32(fileHeader + fh::bfSize, sizes.pixSize + kFileHeaderSize + kSingleHead);
    put32(fileHeader + fh::bfOffBits, kFileHeaderSize + kSingleHead);

    std::memset(dib, 0, kSingleHead);
    put32(dib + ih::biSize, kInfoHeaderSize);
    put32(dib + ih::biWidth, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as bottom-up, which is how pack_plane stores them.
    put32(dib + ih::biHeight, static_cast<std::uint32_t>(height));
    put16(dib + ih::biPlanes, 1);
    put16(dib + ih::biBitCount, 1);
    put32(dib + ih::biCompression, kBiRgb);
    put32(dib + ih::biSizeImage, sizes.pixSize);
    put32(dib + ih::biXPelsPerMeter, 3780);
    put32(dib + ih::biYPelsPerMeter, 3780);
    put32(dib + ih::biClrUsed, 2);
    // Colour 0 is black (already zero), colour 1 white.
    std::uint8_t* white = dib + kInfoHeaderSize + 4;
    // The fourth byte of the entry is reserved and stays 0.
    white[0] = white[1] = white[2] = 255;
}

bool plan_join(const std::uint8_t* infoA, std::uint32_t headLenA, std::uint32_t dataSizeA,
               const std::uint8_t* infoB, std::uint32_t dataSizeB, JoinPlan* plan) {
    if (get32(infoA + ih::biWidth) != get32(infoB + ih::biWidth)) return false;
    if (get16(infoA + ih::biBitCount) != get16(infoB + ih::biBitCount)) return false;
    // Widened to 64 bits so that the sum can be tested before it is narrowed.
    const std::int64_t hA = get32s(infoA + ih::biHeight), hB = get32s(infoB + ih::biHeight);
    // A height of 0 counts as bottom-up, so it does not join with a top-down image.
    if ((hA < 0) != (hB < 0)) return false;
    const std::int64_t height = hA + hB;
    if (height > INT32_MAX || height < INT32_MIN) return false;
    const std::uint64_t newSize =
        static_cast<std::uint64_t>(headLenA) + dataSizeA + static_cast<std::uint64_t>(dataSizeB);
    // Leaves room for the 14 bytes of the file header, so the joined file's size fits 32 bits too.
    if (newSize > UINT32_MAX - kFileHeaderSize) return false;
    plan->headLen = headLenA;
    plan->newSize = static_cast<std::uint32_t>(newSize);
    plan->height = static_cast<std::int32_t>(height);
    return true;
}

void write_join(const JoinPlan& plan, const std::uint8_t* dibA, std::uint32_t dataSizeA,
                const std::uint8_t* dataB, std::uint32_t dataSizeB, std::uint8_t* out) {
    // Header and colours come from a alone; the colour table of b is neither compared nor copied.
    // out must not overlap either source.
    std::memcpy(out, dibA, plan.headLen);
    // Bottom-up rows are stored last row first, so the lower image's rows
    // come first; top-down images (negative heights) are stored in reading
    // order, so the upper image's rows come first.
    const bool topDown = plan.height < 0;
    const std::uint8_t* first = topDown ? dibA + plan.headLen : dataB;
    const std::uint32_t firstSize = topDown ? dataSizeA : dataSizeB;
    const std::uint8_t* second = topDown ? dataB : dibA + plan.headLen;
    const std::uint32_t secondSize = topDown ? dataSizeB : dataSizeA;
    // For bottom-up images with a 48-byte head, 12 bytes in a and 20 in b, b's rows fill bytes 48
    // to 67 and a's 68 to 79.
    if (firstSize) std::memcpy(out + plan.headLen, first, firstSize);
    if (secondSize) std::memcpy(out + plan.headLen + firstSize, second, secondSize);
    // Must follow the copy of the head, which brought in a's own height.
    put32(out + ih::biHeight, static_cast<std::uint32_t>(plan.height));
    // The sum cannot wrap, since plan_join has bounded the total. A field of 0 stays 0, leaving
    // the size to be derived.
    if (get32(out + ih::biSizeImage) != 0) put32(out + ih::biSizeImage, dataSizeA + dataSizeB);
}

}  // namespace posio::bmp
