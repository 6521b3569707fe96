// PNG through Debian's stb_image_write (libstb-dev), into memory.
#include <vector>

#include "render.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace sim {

// Encodes the 8-bit gray canvas as a PNG in memory, the callback appending each chunk to the
// result vector. A canvas with no width or height, or a failed encoding, gives an empty vector.
std::vector<uint8_t> encode_png(const Canvas& c) {
    std::vector<uint8_t> out;
    if (!c.width || !c.height) return out;
    auto put = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_png_to_func(put, &out, int(c.width), int(c.height), 1, c.gray.data(), int(c.width))) out.clear();
    return out;
}

}  // namespace sim
