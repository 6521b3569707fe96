/*
 * Allocation puts a holder count in front of the data, and the other calls step back to it; the
 * count is not atomic, so threads sharing a buffer must serialise them.
 */
#include "bitmap/shared_buffer.h"

#include <cstdlib>
#include <new>

namespace posio::bmp {

namespace {

// 16 bytes keep the image bytes at the alignment that malloc gives.
struct alignas(16) Block {
    std::size_t holders;
    std::size_t size;
};
static_assert(sizeof(Block) == 16, "the count block keeps malloc's alignment");

// p must be exactly what shared_alloc returned, never a pointer further in.
Block* block_of(const void* p) {
    return reinterpret_cast<Block*>(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(p))) - 1;
}

}  // namespace

std::uint8_t* shared_alloc(std::size_t size) {
    // Otherwise SIZE_MAX - 15 would wrap the sum to 0.
    if (size > SIZE_MAX - sizeof(Block)) return nullptr;
    void* raw = std::malloc(sizeof(Block) + size);
    if (!raw) return nullptr;
    Block* b = new (raw) Block{1, size};
    return reinterpret_cast<std::uint8_t*>(b + 1);
}

void shared_retain(void* p) {
    if (p) ++block_of(p)->holders;
}

void shared_release(void* p) {
    if (!p) return;
    Block* b = block_of(p);
    // malloc returned b, not p.
    if (--b->holders == 0) std::free(b);
}

std::size_t shared_holders(const void* p) {
    return p ? block_of(p)->holders : 0;
}

}  // namespace posio::bmp
