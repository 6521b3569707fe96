/*
 * posio bitmaps: one-bit raster data for the printers, and Windows bitmap
 * files.
 *
 * toSingleColorData turns a GDI bitmap of the host into a dot plane, one
 * byte per pixel, 1 where a dot is printed, by ordered dithering with a
 * 16 x 16 threshold matrix. BitmapHelper holds one Windows bitmap image in
 * memory: it loads and saves bitmap files, builds a one-bit image from a dot
 * plane and joins two images one below the other.
 *
 * The gray value of a 32- or 24-bit pixel with the bytes b0, b1, b2 (in the
 * usual layout blue, green, red) is (b1 x 0.59 + b0 x 0.30) + b2 x 0.11 in
 * IEEE double precision, truncated; a pixel prints where the threshold
 * T[x mod 16][y mod 16] is at least its gray value. The matrix is the Bayer
 * matrix of 0..255 with T[15][0] = 254, so gray 255 never prints and gray 0
 * always does.
 *
 * Nothing here takes a lock: use one object from one thread at a time.
 */
#ifndef POSIO_BITMAP_H
#define POSIO_BITMAP_H

#include <windows.h>
#include <stddef.h>

#include "posio/export.h"

/* Dithers the GDI bitmap `bitmap`, described by *info (as GetObject gives
 * it: bmWidth, bmHeight, bmWidthBytes, bmBitsPixel are used), into out,
 * which must hold bmWidth x bmHeight bytes; row y of out is the y-th row that
 * GetBitmapBits delivers. Each byte becomes 1 (print) or 0.
 *   bmBitsPixel 1:  a set bit is white (gray 255), a clear bit black.
 *   bmBitsPixel 32: 4 bytes per pixel, read as one run without row padding;
 *                   the fourth byte is ignored.
 *   bmBitsPixel 24: 3 bytes per pixel.
 * Rows of 1 and 24 bits are bmWidthBytes apart, except when *info is the
 * bitmap's own description as GetObject gives it (width, height, depth and
 * row bytes): they are then read as GetBitmapBits really lays them out,
 * aligned to 2 bytes, since for a DIB section GetObject gives the section's
 * own rows, aligned to 4.
 * Returns 1 when the plane was written. Returns 0, with out untouched, for
 * any other depth, a width or height of 0 or less, a bmWidthBytes too small
 * for the row, a bitmap larger than one GetBitmapBits call can copy, lack of
 * memory, or when GetBitmapBits copies nothing.
 * Memory: when *info is the bitmap's own description (as GetObject gives
 * it, or with GetBitmapBits' row bytes) and it has 24 or 32 bits, the rows
 * are read a band at a time into a buffer of 256 KiB (or one row, if longer)
 * per thread, whatever the size of the bitmap. Otherwise (1 bit, a
 * description of another size) the call takes a copy of bmHeight rows. Up to
 * two buffers of 256 KiB are kept from one call to the next.
 * Threads: for a bitmap of 1 MiB or more on a machine of several processors,
 * one thread of the process's default thread pool reads and dithers bands
 * beside the calling thread; the call returns only once it has finished. */
POSIO_FN(int) toSingleColorData(HBITMAP bitmap, BITMAP* info,
                                  unsigned char* out POSIO_OUT_BUF(info->bmWidth * info->bmHeight));

#ifdef __cplusplus

/* One Windows bitmap image: the 14-byte file header in a buffer of its own
 * and the DIB (every byte of the file after the file header: info header,
 * colour table, rows) in a second buffer, byte for byte as in the file. The
 * accessors return pointers into the DIB buffer, so the host reads and
 * changes the image in place; they stay valid until the object loads,
 * builds or joins another image or is destroyed.
 *
 * Copies (assignment, copy construction) share the buffers: both objects
 * then return the same pointers, and the buffers are released once, by the
 * last object that holds them.
 *
 * LoadFile and SaveFile report failures in a modal message box (no owner,
 * OK button, caption "ERROR") and return nothing; check IsValid. The fields
 * are public and laid out as below (checked at compile time) because hosts
 * read them directly. */
class POSIO_API BitmapHelper {
public:
    RGBQUAD* pRGB;                  /* colour table in the DIB buffer; null when none */
    unsigned char* pData;           /* first byte of the rows: pDib + biSize + 4 x colours */
    int bValid;                     /* 1 once an image was loaded or built */
    BITMAPFILEHEADER* pFileHeader;  /* the 14-byte file header */
    BITMAPINFOHEADER* pInfoHeader;  /* the info header = pDib */
    BITMAPINFO* pInfo;              /* the same address as BITMAPINFO */
    unsigned char* pDib;            /* the DIB buffer, dwDibSize bytes */
    DWORD dwDibSize;                /* bytes of the DIB buffer */
    DWORD dwDataSize;               /* bytes from pData to the end of the DIB buffer */
    DWORD nBitCount;                /* biBitCount noted by the last GetDibWidthBytes */
    DWORD dwWidthBytes;             /* result of the last GetDibWidthBytes */
    char szFileName[260];           /* name given to the last LoadFile, NUL-terminated */

    /* No image: pointers null, sizes 0, bValid 0, empty name. */
    BitmapHelper();
    /* Releases the buffers, unless another object still holds them. */
    ~BitmapHelper();
    /* Shares other's image and copies its name and fields. */
    BitmapHelper(const BitmapHelper& other);
    BitmapHelper& operator=(const BitmapHelper& other);

    /* On the process heap, so that a host built with another compiler and
     * the library may each delete what the other made; a failed allocation
     * gives NULL (new then yields NULL and constructs nothing). */
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new[](size_t size) noexcept;
    static void operator delete[](void* block) noexcept;

    /* Loads a bitmap file (a narrow name in the runtime's code page). The
     * name is kept in szFileName first (an empty name when it has 260 bytes
     * or more). The file is opened for reading and update ("rb+"), so a file
     * that cannot be written is refused too. The rows are taken to begin
     * right after the colour table (bfOffBits is not used); biClrUsed 0 in
     * the held header is replaced by the colour count, which a later SaveFile
     * writes.
     *   "Can't open file": the name has 260 bytes or more, or the file cannot
     *     be opened; the image held before stays.
     *   "This isn't a bitmap file!": no "BM" signature, or the file is too
     *     short for what its headers claim (file header, info header of less
     *     than 40 bytes or past the end, colour table, uncompressed rows at
     *     the format's stride or at GetDibWidthBytes' or biSizeImage past the
     *     end), biBitCount is 0, or it could not be read whole; the object
     *     then holds no image and bValid is 0.
     *   "Mem pDib": no memory for the DIB; the image held before stays. */
    void LoadFile(const char* fileName);
    /* Writes the file header, then the DIB buffer, as held, to the file
     * (created or emptied, mode "wb+"). "Can't open file" when it cannot be
     * opened. Without an image nothing is opened or written. szFileName is
     * not changed. */
    void SaveFile(const char* fileName);

    char* GetFileName();
    /* biWidth and biHeight as stored (a negative height, a top-down image,
     * comes back as its 32-bit unsigned value). 0 without an image. */
    unsigned int GetWidth();
    unsigned int GetHeight();
    /* biSizeImage when not 0, else the 32-bit product width x height x bit
     * count (a count of bits, without row alignment). 0 without an image. */
    unsigned long GetSize();
    /* biClrUsed when not 0, else 2, 16, 256 for 1, 4, 8 bits, else 0. */
    unsigned int GetNumberOfColors();
    unsigned char* GetData();
    RGBQUAD* GetRGB();
    BITMAPINFO* GetInfo();
    /* Read header as a BITMAPCOREHEADER: bcBitCount (offset 10) 1, 4, 8 give
     * 2, 16, 256 colours, anything else 0. PaletteSize is that times 3 (a
     * table of RGBTRIPLE). Neither uses the object; a null header gives 0. */
    unsigned short DIBNumColors(unsigned char* header);
    unsigned short PaletteSize(unsigned char* header);
    /* Row width in bytes by this table, raised to a multiple of 4:
     *   1 bit: (biWidth + 7) / 8; 4 bits: (biWidth + 1) / 2;
     *   24 bits: biWidth x 3; any other depth: biWidth.
     * Notes biBitCount in nBitCount and the result in dwWidthBytes. 0 (and
     * nothing noted) without an image. */
    unsigned long GetDibWidthBytes();
    int IsValid();

    /* Builds a one-bit bottom-up image of width x height pixels from data
     * (width x height bytes, top row first; 0 is white, anything else black):
     * colour 0 black, colour 1 white, rows of ((width + 7) / 8) bytes raised
     * to a multiple of 4, 3780 pixels per metre, biClrUsed 2. SaveFile then
     * writes a file of 62 + height x row bytes. Returns 1 when built (the
     * image held before is released), 0 with the object unchanged when a
     * dimension is negative, the sizes do not fit 32 bits or memory is
     * lacking. Height 0 gives an image without rows, width 0 rows of no
     * bytes (data may then be NULL). */
    int CreateSingleBitmap(int width, int height, unsigned char* data);
    /* Joins other's image below this one: other's rows are stored first
     * (bottom-up images; two top-down images keep this image's rows first),
     * biHeight becomes the sum, bfSize grows by other's row
     * bytes, and a biSizeImage that was not 0 becomes the joined row bytes;
     * every other header field stays as this image had it. other is not
     * changed (it may be this object). Returns 1 when joined; 0 with both
     * images unchanged when either holds no image, the widths or bit depths
     * differ, one is top-down and the other bottom-up, the size does not fit
     * 32 bits or memory is lacking. */
    int ConnectBitmapByDown(BitmapHelper* other);
};

/* Seven pointers, four DWORDs and the name: 304 bytes in 32-bit builds, 336
 * (pointers of 8 bytes, the size raised to a multiple of 8) in 64-bit ones. */
static_assert(offsetof(BitmapHelper, pRGB) == 0, "pRGB offset");
static_assert(offsetof(BitmapHelper, pData) == POSIO_X86_X64(4, 8), "pData offset");
static_assert(offsetof(BitmapHelper, bValid) == POSIO_X86_X64(8, 16), "bValid offset");
static_assert(offsetof(BitmapHelper, pFileHeader) == POSIO_X86_X64(12, 24), "pFileHeader offset");
static_assert(offsetof(BitmapHelper, pInfoHeader) == POSIO_X86_X64(16, 32), "pInfoHeader offset");
static_assert(offsetof(BitmapHelper, pInfo) == POSIO_X86_X64(20, 40), "pInfo offset");
static_assert(offsetof(BitmapHelper, pDib) == POSIO_X86_X64(24, 48), "pDib offset");
static_assert(offsetof(BitmapHelper, dwDibSize) == POSIO_X86_X64(28, 56), "dwDibSize offset");
static_assert(offsetof(BitmapHelper, dwDataSize) == POSIO_X86_X64(32, 60), "dwDataSize offset");
static_assert(offsetof(BitmapHelper, nBitCount) == POSIO_X86_X64(36, 64), "nBitCount offset");
static_assert(offsetof(BitmapHelper, dwWidthBytes) == POSIO_X86_X64(40, 68), "dwWidthBytes offset");
static_assert(offsetof(BitmapHelper, szFileName) == POSIO_X86_X64(44, 72), "szFileName offset");
static_assert(sizeof(BitmapHelper) == POSIO_X86_X64(304, 336), "BitmapHelper size");
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4,
              "the file format's records");
#endif /* __cplusplus */

#endif /* POSIO_BITMAP_H */
