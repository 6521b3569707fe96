// posio image: a BMP, PNG or JPEG file dithered by the library into a dot
// plane, then printed as ESC/POS raster bands or saved as a 1-bit BMP.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

#include "commands.h"
#include "posio/posio.h"

namespace cli {
namespace {

// Dots across the head of an 80 mm receipt printer.
constexpr unsigned kMaxDots = 576;

}  // namespace

int cmd_image(const Args& a) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(a.file.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        std::fprintf(stderr, "posio: cannot read the image '%s': %s; check the path and that it is a BMP, PNG or JPEG file.\n",
                     a.file.c_str(), stbi_failure_reason());
        return kInput;
    }
    unsigned fw = 0, fh = 0;
    std::vector<uint8_t> rgba = fit_width(pixels, static_cast<unsigned>(w), static_cast<unsigned>(h), kMaxDots, &fw, &fh);
    stbi_image_free(pixels);
    // GDI wants blue, green, red; transparent pixels print as paper.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * alpha + 255 * (255 - alpha)) / 255);
        std::swap(rgba[i], rgba[i + 2]);
    }
    HBITMAP bitmap = CreateBitmap(static_cast<int>(fw), static_cast<int>(fh), 1, 32, rgba.data());
    BITMAP info = {};
    std::vector<unsigned char> plane(static_cast<size_t>(fw) * fh);
    const bool dithered = bitmap && GetObjectW(bitmap, sizeof info, &info) && toSingleColorData(bitmap, &info, plane.data());
    if (bitmap) DeleteObject(bitmap);
    if (!dithered) {
        std::fprintf(stderr, "posio: the image (%u x %u) could not be converted to dots.\n", fw, fh);
        return kInput;
    }

    if (!a.save.empty()) {
        BitmapHelper out;
        if (!out.CreateSingleBitmap(static_cast<int>(fw), static_cast<int>(fh), plane.data())) {
            std::fprintf(stderr, "posio: no memory for a %u x %u bitmap.\n", fw, fh);
            return kInput;
        }
        // The library's SaveFile reports a failure only in a modal message
        // box, which would hang a script: the target is checked before, and
        // the file after.
        HANDLE probe = CreateFileA(a.save.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            std::fprintf(stderr, "posio: cannot write '%s': %s; nothing was saved.\n", a.save.c_str(),
                         e == ERROR_PATH_NOT_FOUND ? "its folder does not exist"
                         : e == ERROR_ACCESS_DENIED ? "access is denied"
                                                    : "check the path");
            return kInput;
        }
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(probe);
        out.SaveFile(a.save.c_str());
        const unsigned long long expected = 62ull + ((fw + 31) / 32 * 4ull) * fh;
        WIN32_FILE_ATTRIBUTE_DATA fa;
        const bool written = GetFileAttributesExA(a.save.c_str(), GetFileExInfoStandard, &fa) &&
                             ((static_cast<unsigned long long>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow) == expected;
        if (!written) {
            if (!existed) DeleteFileA(a.save.c_str());
            std::fprintf(stderr, "posio: '%s' was not written completely; nothing was saved.\n", a.save.c_str());
            return kInput;
        }
        std::printf("saved %u x %u dots to %s\n", fw, fh, a.save.c_str());
        return kOk;
    }

    std::vector<uint8_t> job = {0x1B, '@', 0x1B, 'a', 0x01};  // initialise, centre
    std::vector<uint8_t> bands = raster_bands(plane.data(), fw, fh, a.bandRows);
    job.insert(job.end(), bands.begin(), bands.end());
    if (a.cut) {
        const uint8_t feed_cut[] = {0x1D, 'V', 66, 3};  // feed a little, then cut
        job.insert(job.end(), feed_cut, feed_cut + sizeof feed_cut);
    }
    if (int e = connect(a)) return e;
    if (int e = send_data(a, job.data(), job.size())) return e;
    std::printf("printed %u x %u dots in %u bands\n", fw, fh, (fh + a.bandRows - 1) / a.bandRows);
    return kOk;
}

}  // namespace cli
