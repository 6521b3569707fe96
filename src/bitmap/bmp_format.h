// The Windows bitmap file format as BitmapHelper holds it: a 14-byte file
// header in one buffer, the DIB (info header, colour table, rows) in another.
// Pure: no Windows headers. Fields are read and written as little-endian
// bytes at their published offsets, so any byte buffer can be examined
// without alignment or aliasing concerns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posio::bmp {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::uint16_t kSignature = 0x4D42;  // "BM"

// Byte offsets of the file header fields.
namespace fh {
constexpr std::size_t bfType = 0, bfSize = 2, bfReserved1 = 6, bfReserved2 = 8, bfOffBits = 10;
}
// Byte offsets of the info header fields.
namespace ih {
constexpr std::size_t biSize = 0, biWidth = 4, biHeight = 8, biPlanes = 12, biBitCount = 14,
                      biCompression = 16, biSizeImage = 20, biXPelsPerMeter = 24,
                      biYPelsPerMeter = 28, biClrUsed = 32, biClrImportant = 36;
}

inline std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t get32s(const std::uint8_t* p) { return static_cast<std::int32_t>(get32(p)); }
inline void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// True when the 14 file header bytes begin with "BM".
bool has_signature(const std::uint8_t* fileHeader);

// The accessors of an info header (at least 40 bytes), with the results
// BitmapHelper reports:
// biClrUsed, or 2 / 16 / 256 for 1 / 4 / 8 bits when it is 0, else 0.
std::uint32_t number_of_colors(const std::uint8_t* info);
// biSizeImage, or the 32-bit product width x height x bit count when it is 0.
std::uint32_t image_size(const std::uint8_t* info);
// The row width of the class's own table, raised to a multiple of 4.
std::uint32_t dib_width_bytes(const std::uint8_t* info);

// The colour count of a BITMAPCOREHEADER: bcBitCount at offset 10 gives
// 2 / 16 / 256 for 1 / 4 / 8, else 0.
std::uint16_t core_num_colors(const std::uint8_t* header);

// Where the colour table and the rows of a DIB lie.
struct DibLayout {
    std::uint32_t colors;      // colour table entries (number_of_colors)
    std::uint32_t dataOffset;  // biSize + 4 x colors: first byte of the rows
    std::uint32_t dataSize;    // dibSize - dataOffset
};

// Decides whether dibSize bytes can be held as an image and where its parts
// lie. Refused (false): less than a full info header, an info header smaller
// than BITMAPINFOHEADER (its fields would be read from the colour table) or
// running past the end, a colour table running past the end, a biBitCount
// of 0, an uncompressed image whose rows (at the format's own stride or at
// the longer one of dib_width_bytes) or whose biSizeImage need more bytes
// than follow the colour table, or a negative width.
bool layout_dib(const std::uint8_t* dib, std::uint64_t dibSize, DibLayout* out);

// The same for a whole file in memory: the file header, then the DIB.
bool layout_file(const std::uint8_t* bytes, std::uint64_t size, DibLayout* out);

// ---- one-bit images ---------------------------------------------------------

struct SingleSizes {
    std::uint32_t rowBytes;  // ((width + 7) / 8) raised to a multiple of 4
    std::uint32_t pixSize;   // height x rowBytes
    std::uint32_t dibSize;   // 48 + pixSize
};

// Sizes of the one-bit image of width x height pixels; false when a
// dimension is negative or a size (the file's too) does not fit 32 bits.
bool single_sizes(std::int32_t width, std::int32_t height, SingleSizes* out);

// Writes the file header (14 bytes) and the info header with the black and
// white colour table (48 bytes at dib) of such an image. The rows are the
// caller's.
void write_single_headers(std::int32_t width, std::int32_t height, const SingleSizes& sizes,
                          std::uint8_t* fileHeader, std::uint8_t* dib);

// ---- joining ------------------------------------------------------------------

struct JoinPlan {
    std::uint32_t headLen;  // info header and colour table of the upper image
    std::uint32_t newSize;  // headLen + both row sizes
    std::int32_t height;    // the sum of both heights
};

// Whether the rows of image b can go below those of image a, and the sizes
// of the result. Refused: different widths, different bit depths (the rows
// would have different lengths), one image top-down and the other
// bottom-up, or sizes that do not fit.
bool plan_join(const std::uint8_t* infoA, std::uint32_t headLenA, std::uint32_t dataSizeA,
               const std::uint8_t* infoB, std::uint32_t dataSizeB, JoinPlan* plan);

// Fills out (plan.newSize bytes): a's header and colour table, then the rows
// so that b ends up below a: b's rows first for bottom-up images, a's rows
// first for top-down ones; biHeight becomes the sum,
// and a biSizeImage that was not 0 becomes the joined row bytes.
void write_join(const JoinPlan& plan, const std::uint8_t* dibA, std::uint32_t dataSizeA,
                const std::uint8_t* dataB, std::uint32_t dataSizeB, std::uint8_t* out);

}  // namespace posio::bmp
