// BitmapHelper: the file and message-box glue around the pure format code.
#include "posio/bitmap.h"

#include <cstdio>
#include <cstring>

#include "bitmap/bmp_format.h"
#include "bitmap/raster.h"
#include "bitmap/shared_buffer.h"
#include "link/boundary_heap.h"
#include "posio/util.h"
#include "util/system_dll.h"
#include "util/last_error.h"

namespace bmp = posio::bmp;

namespace {

// The most bytes handed to one fread or fwrite call; a buffer of 10000 bytes moves as 4096, 4096
// and 1808.
constexpr std::uint32_t kBlock = 4096;

// Without the window system there is no one to show the box to; the
// object's state tells the host all the same.
void show_error(const wchar_t* text, const char* step, unsigned long osError = 0) {
    posio::fail(POSIO_ERROR_NO_CODE, step, osError);
    if (posio::system_dll_ready(posio::SystemDll::Windows))
        MessageBoxW(nullptr, text, L"ERROR", MB_OK);
}

// Gives up this object's hold on both buffers but leaves the fields as they are, so the caller
// must overwrite them at once or be the destructor. The other pointers lie inside these two
// buffers and are not released themselves.
void release_image(BitmapHelper& b) {
    bmp::shared_release(b.pFileHeader);
    bmp::shared_release(b.pDib);
}

// Points every field at a new image; the caller has released the old one.
void hold_image(BitmapHelper& b, std::uint8_t* fileHeader, std::uint8_t* dib, std::uint32_t dibSize,
                std::uint32_t dataOffset) {
    // Read from the DIB rather than taken as 40, because longer info headers are accepted: one of
    // 124 bytes has its colour table at byte 124.
    const std::uint32_t headerSize = bmp::get32(dib + bmp::ih::biSize);
    b.pFileHeader = reinterpret_cast<BITMAPFILEHEADER*>(fileHeader);
    b.pDib = dib;
    b.pInfoHeader = reinterpret_cast<BITMAPINFOHEADER*>(dib);
    b.pInfo = reinterpret_cast<BITMAPINFO*>(dib);
    // Rows that start right after the info header mean there is no colour table, and pRGB is then
    // null instead of pointing at pixels.
    b.pRGB = dataOffset > headerSize ? reinterpret_cast<RGBQUAD*>(dib + headerSize) : nullptr;
    b.pData = dib + dataOffset;
    b.dwDibSize = dibSize;
    // Needs dataOffset to be at most dibSize, or the difference would wrap. layout_dib,
    // single_sizes and plan_join see to that for the three callers.
    b.dwDataSize = dibSize - dataOffset;
    b.bValid = 1;
}

// Brings the object back to holding no image. The file name stays, and so do nBitCount and
// dwWidthBytes, which only GetDibWidthBytes works out.
void forget_image(BitmapHelper& b) {
    release_image(b);
    b.pRGB = nullptr;
    b.pData = nullptr;
    b.pFileHeader = nullptr;
    b.pInfoHeader = nullptr;
    b.pInfo = nullptr;
    b.pDib = nullptr;
    b.dwDibSize = 0;
    b.dwDataSize = 0;
    b.bValid = 0;
}

// Copies the pointers alone. The caller has to retain both buffers for the second object, or the
// two would release one hold twice.
void copy_fields(BitmapHelper& to, const BitmapHelper& from) {
    to.pRGB = from.pRGB;
    to.pData = from.pData;
    to.bValid = from.bValid;
    to.pFileHeader = from.pFileHeader;
    to.pInfoHeader = from.pInfoHeader;
    to.pInfo = from.pInfo;
    to.pDib = from.pDib;
    to.dwDibSize = from.dwDibSize;
    to.dwDataSize = from.dwDataSize;
    to.nBitCount = from.nBitCount;
    to.dwWidthBytes = from.dwWidthBytes;
    std::memcpy(to.szFileName, from.szFileName, sizeof to.szFileName);
}

// A short read fails the whole buffer; a size of 0 succeeds without touching the file.
bool read_blocks(FILE* f, std::uint8_t* buf, std::uint32_t size) {
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t n = size - done < kBlock ? size - done : kBlock;
        if (std::fread(buf + done, 1, n, f) != n) return false;
        done += n;
    }
    return true;
}

// False when a write fell short, with its step recorded.
bool write_blocks(FILE* f, const std::uint8_t* buf, std::uint32_t size) {
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t n = size - done < kBlock ? size - done : kBlock;
        if (std::fwrite(buf + done, 1, n, f) != n) return posio::fail_step("fwrite", GetLastError()), false;
        done += n;
    }
    return true;
}

// LoadFile treats the two failures differently: not_bitmap also drops the image held so far, while
// no_memory keeps it.
enum class Loaded { image, not_bitmap, no_memory };

// Carries the buffers from read_image to LoadFile. It has no destructor, so after a failure
// LoadFile releases whatever had been allocated by then.
struct NewImage {
    std::uint8_t* fileHeader = nullptr;
    std::uint8_t* dib = nullptr;
    std::uint32_t dibSize = 0;
    bmp::DibLayout layout{};
};

// Reads the open file into new buffers; on anything but success they are
// released again.
Loaded read_image(FILE* f, NewImage& img) {
    const long long length = GetFileLen(f);
    // The comparison is signed, so a negative length is refused here as well, and the subtraction
    // below cannot wrap.
    if (length < static_cast<long long>(bmp::kFileHeaderSize)) return Loaded::not_bitmap;
    img.fileHeader = bmp::shared_alloc(bmp::kFileHeaderSize);
    if (!img.fileHeader) return Loaded::no_memory;
    if (!read_blocks(f, img.fileHeader, bmp::kFileHeaderSize) || !bmp::has_signature(img.fileHeader))
        return Loaded::not_bitmap;
    const unsigned long long dibSize = static_cast<unsigned long long>(length) - bmp::kFileHeaderSize;
    // The object's sizes are 32-bit; a larger file cannot be held.
    if (dibSize > UINT32_MAX) return Loaded::no_memory;
    img.dibSize = static_cast<std::uint32_t>(dibSize);
    img.dib = bmp::shared_alloc(img.dibSize);
    if (!img.dib) return Loaded::no_memory;
    if (!read_blocks(f, img.dib, img.dibSize)) return Loaded::not_bitmap;
    // Checked before the image is handed on, since hold_image and the accessors read header fields
    // and offsets without any test of their own.
    if (!bmp::layout_dib(img.dib, img.dibSize, &img.layout)) return Loaded::not_bitmap;
    return Loaded::image;
}

}  // namespace

BitmapHelper::BitmapHelper()
    : pRGB(nullptr), pData(nullptr), bValid(0), pFileHeader(nullptr), pInfoHeader(nullptr),
      pInfo(nullptr), pDib(nullptr), dwDibSize(0), dwDataSize(0), nBitCount(0), dwWidthBytes(0),
      szFileName() {}

BitmapHelper::~BitmapHelper() { release_image(*this); }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so no exception leaves this call.
void* BitmapHelper::operator new(std::size_t size) noexcept { return posio::boundary_alloc(size); }
void BitmapHelper::operator delete(void* block) noexcept { posio::boundary_free(block); }
void* BitmapHelper::operator new[](std::size_t size) noexcept { return posio::boundary_alloc(size); }
void BitmapHelper::operator delete[](void* block) noexcept { posio::boundary_free(block); }

// The copy shares the pixels with other instead of duplicating them; each object then has its own
// hold on the two buffers.
BitmapHelper::BitmapHelper(const BitmapHelper& other) {
    copy_fields(*this, other);
    bmp::shared_retain(pFileHeader);
    bmp::shared_retain(pDib);
}

BitmapHelper& BitmapHelper::operator=(const BitmapHelper& other) {
    // Retain first: other may be this object or share its buffers.
    bmp::shared_retain(other.pFileHeader);
    bmp::shared_retain(other.pDib);
    // In a self-assignment a buffer held once goes to two holds and back to one here, so the
    // pointers copied next still refer to live memory.
    release_image(*this);
    copy_fields(*this, other);
    return *this;
}

void BitmapHelper::LoadFile(const char* fileName) {
    const posio::CallScope scope("BitmapHelper::LoadFile", posio::CallScope::Method);
    const std::size_t length = fileName ? strnlen(fileName, sizeof szFileName) : sizeof szFileName;
    if (length >= sizeof szFileName) {
        // Neither cut nor kept: a cut name may name another file.
        szFileName[0] = '\0';
        show_error(L"Can't open file", "the file name is NULL or has 260 bytes or more");
        return;
    }
    std::memmove(szFileName, fileName, length + 1);  // the name may be GetFileName()

    FILE* f = std::fopen(szFileName, "rb+");
    if (!f) {
        show_error(L"Can't open file", "fopen for reading and update", GetLastError());
        return;
    }
    NewImage img;
    const Loaded result = read_image(f, img);
    std::fclose(f);
    if (result != Loaded::image) {
        bmp::shared_release(img.fileHeader);
        bmp::shared_release(img.dib);
        if (result == Loaded::not_bitmap) {
            forget_image(*this);
            show_error(L"This isn't a bitmap file!", "the file is not a whole bitmap file");
        } else {
            show_error(L"Mem pDib", "out of memory");
        }
        return;
    }
    if (bmp::get32(img.dib + bmp::ih::biClrUsed) == 0)
        bmp::put32(img.dib + bmp::ih::biClrUsed, img.layout.colors);
    release_image(*this);
    hold_image(*this, img.fileHeader, img.dib, img.dibSize, img.layout.dataOffset);
}

void BitmapHelper::SaveFile(const char* fileName) {
    const posio::CallScope scope("BitmapHelper::SaveFile", posio::CallScope::Method);
    if (!pFileHeader || !pDib) return posio::fail_step("this object holds no image", 0);
    FILE* f = fileName ? std::fopen(fileName, "wb+") : nullptr;
    if (!f) {
        show_error(L"Can't open file", "fopen for writing", fileName ? GetLastError() : 0);
        return;
    }
    const bool written = write_blocks(f, reinterpret_cast<const std::uint8_t*>(pFileHeader), bmp::kFileHeaderSize) &&
                         write_blocks(f, pDib, dwDibSize);
    // The last bytes leave the runtime's buffer only here.
    if (std::fclose(f) != 0 && written) posio::fail_step("fclose", GetLastError());
}

// Hands out the object's own array, whose contents change with the next LoadFile.
char* BitmapHelper::GetFileName() { return szFileName; }

unsigned int BitmapHelper::GetWidth() { return pDib ? bmp::get32(pDib + bmp::ih::biWidth) : 0; }

// The field is returned unsigned, so a top-down image of height -100 reports 4294967196.
unsigned int BitmapHelper::GetHeight() { return pDib ? bmp::get32(pDib + bmp::ih::biHeight) : 0; }

unsigned long BitmapHelper::GetSize() { return pDib ? bmp::image_size(pDib) : 0; }

unsigned int BitmapHelper::GetNumberOfColors() { return pDib ? bmp::number_of_colors(pDib) : 0; }

// A pointer into the held buffer, not a copy; it must not be used once the image has been replaced
// and no other object shares it.
unsigned char* BitmapHelper::GetData() { return pData; }

RGBQUAD* BitmapHelper::GetRGB() { return pRGB; }

BITMAPINFO* BitmapHelper::GetInfo() { return pInfo; }

// Works on the header passed in, not on the image held here.
unsigned short BitmapHelper::DIBNumColors(unsigned char* header) {
    return header ? bmp::core_num_colors(header) : 0;
}

unsigned short BitmapHelper::PaletteSize(unsigned char* header) {
    // Three bytes per colour, as in the table after a BITMAPCOREHEADER: 256 colours give 768.
    return static_cast<unsigned short>(DIBNumColors(header) * 3);
}

// Also stores the bit count and row width in the object. Those fields are not refreshed when an
// image is loaded or built, only by this call.
unsigned long BitmapHelper::GetDibWidthBytes() {
    if (!pDib) return 0;
    nBitCount = bmp::get16(pDib + bmp::ih::biBitCount);
    dwWidthBytes = bmp::dib_width_bytes(pDib);
    return dwWidthBytes;
}

int BitmapHelper::IsValid() { return bValid; }

int BitmapHelper::CreateSingleBitmap(int width, int height, unsigned char* data) {
    const posio::CallScope scope("BitmapHelper::CreateSingleBitmap", posio::CallScope::Method);
    bmp::SingleSizes sizes;
    if (!bmp::single_sizes(width, height, &sizes))
        return posio::failed(0, "width or height is negative, or the file's size does not fit 32 bits");
    if (sizes.pixSize != 0 && !data) return posio::failed(0, "data is NULL");
    std::uint8_t* fileHeader = bmp::shared_alloc(bmp::kFileHeaderSize);
    std::uint8_t* dib = bmp::shared_alloc(sizes.dibSize);
    if (!fileHeader || !dib) {
        bmp::shared_release(fileHeader);
        bmp::shared_release(dib);
        return posio::failed(0, "out of memory");
    }
    bmp::write_single_headers(width, height, sizes, fileHeader, dib);
    const std::uint32_t head = sizes.dibSize - sizes.pixSize;
    posio::raster::pack_plane(data, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              sizes.rowBytes, dib + head);
    release_image(*this);
    hold_image(*this, fileHeader, dib, sizes.dibSize, head);
    return 1;
}

int BitmapHelper::ConnectBitmapByDown(BitmapHelper* other) {
    const posio::CallScope scope("BitmapHelper::ConnectBitmapByDown", posio::CallScope::Method);
    if (!other) return posio::failed(0, "other is NULL");
    if (!pDib || !pFileHeader || !other->pDib) return posio::failed(0, "this object or other holds no image");
    const std::uint32_t headLen = static_cast<std::uint32_t>(pData - pDib);
    const std::uint32_t otherData = other->dwDataSize;
    bmp::JoinPlan plan;
    if (!bmp::plan_join(pDib, headLen, dwDataSize, other->pDib, otherData, &plan))
        return posio::failed(0, "the widths, bit depths or row orders differ, or the size does not fit 32 bits");
    std::uint8_t* fileHeader = bmp::shared_alloc(bmp::kFileHeaderSize);
    std::uint8_t* dib = bmp::shared_alloc(plan.newSize);
    if (!fileHeader || !dib) {
        bmp::shared_release(fileHeader);
        bmp::shared_release(dib);
        return posio::failed(0, "out of memory");
    }
    bmp::write_join(plan, pDib, dwDataSize, other->pData, otherData, dib);
    // A copy, not an update in place: another object may share the header.
    std::memcpy(fileHeader, pFileHeader, bmp::kFileHeaderSize);
    bmp::put32(fileHeader + bmp::fh::bfSize, bmp::get32(fileHeader + bmp::fh::bfSize) + otherData);
    release_image(*this);
    hold_image(*this, fileHeader, dib, plan.newSize, headLen);
    return 1;
}
