// libFuzzer target: any bytes as a bitmap file. Whatever layout_file accepts
// must describe only bytes of the input, and the accessors, the one-bit
// builder and the join must stay inside their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/bmp_format.h"
#include "bitmap/raster.h"

namespace bmp = posio::bmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that reading one byte too far is caught.
    std::vector<std::uint8_t> file(data, data + size);
    bmp::DibLayout l;
    if (!bmp::layout_file(file.data(), file.size(), &l)) return 0;
    const std::uint8_t* dib = file.data() + bmp::kFileHeaderSize;
    const std::uint64_t dibSize = size - bmp::kFileHeaderSize;
    if (l.dataOffset + static_cast<std::uint64_t>(l.dataSize) != dibSize) std::abort();

    volatile std::uint32_t sink = bmp::number_of_colors(dib) + bmp::image_size(dib) + bmp::dib_width_bytes(dib) +
                                  bmp::core_num_colors(dib);
    // The rows that GetDibWidthBytes describes lie in the buffer.
    const std::uint32_t compression = bmp::get32(dib + bmp::ih::biCompression);
    if (compression == 0 || compression == 3 || compression == 6) {
        const std::int64_t h = bmp::get32s(dib + bmp::ih::biHeight);
        if (static_cast<std::uint64_t>(bmp::dib_width_bytes(dib)) * static_cast<std::uint64_t>(h < 0 ? -h : h) >
            l.dataSize)
            std::abort();
    }
    // Touch the colour table and every row byte the layout promises.
    std::uint32_t sum = 0;
    for (std::uint64_t i = 0; i < dibSize; ++i) sum += dib[i];
    sink = sink + sum;

    // Join the image with itself, as ConnectBitmapByDown(this) does.
    bmp::JoinPlan plan;
    if (l.dataSize < (1u << 20) && bmp::plan_join(dib, l.dataOffset, l.dataSize, dib, l.dataSize, &plan)) {
        std::vector<std::uint8_t> joined(plan.newSize);
        bmp::write_join(plan, dib, l.dataSize, dib + l.dataOffset, l.dataSize, joined.data());
        bmp::DibLayout j;
        if (!bmp::layout_dib(joined.data(), joined.size(), &j)) std::abort();
    }

    // A one-bit image of a small size taken from the header.
    const std::int32_t w = static_cast<std::int32_t>(bmp::get32(dib + bmp::ih::biWidth) % 70);
    const std::int32_t h = static_cast<std::int32_t>(bmp::get32(dib + bmp::ih::biHeight) % 9);
    bmp::SingleSizes s;
    if (bmp::single_sizes(w, h, &s)) {
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = dib[i % dibSize];
        std::uint8_t fh[14];
        std::vector<std::uint8_t> out(s.dibSize);
        bmp::write_single_headers(w, h, s, fh, out.data());
        posio::raster::pack_plane(plane.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                  s.rowBytes, out.data() + (s.dibSize - s.pixSize));
        bmp::DibLayout one;
        if (!bmp::layout_file(fh, 14, &one) && !bmp::layout_dib(out.data(), out.size(), &one)) std::abort();
    }
    return 0;
}
