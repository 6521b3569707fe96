#include "bitmap/shared_buffer.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace posio::bmp {

namespace {

// The count is atomic: copies of one BitmapHelper may be made and released
// on several threads at once. The block claims no alignment beyond what
// malloc gives every object (8 bytes on i686, 16 on x86-64); the image
// bytes start kHeaderBytes after the block, a multiple of that alignment,
// so they stay as aligned as malloc left them.
struct Block {
    std::atomic<std::size_t> holders;
    std::size_t size;
};
constexpr std::size_t kHeaderBytes = 16;
static_assert(alignof(Block) <= alignof(std::max_align_t), "malloc's blocks hold a Block");
static_assert(sizeof(Block) <= kHeaderBytes && kHeaderBytes % alignof(std::max_align_t) == 0,
              "the image bytes keep malloc's alignment");

Block* block_of(const void* p) {
    return reinterpret_cast<Block*>(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(p)) -
                                    kHeaderBytes);
}

}  // namespace

std::uint8_t* shared_alloc(std::size_t size) {
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    void* raw = std::malloc(kHeaderBytes + size);
    if (!raw) return nullptr;
    new (raw) Block{{1}, size};
    return static_cast<std::uint8_t*>(raw) + kHeaderBytes;
}

void shared_retain(void* p) {
    // A new holder copies from one that holds already: no order is needed.
    if (p) block_of(p)->holders.fetch_add(1, std::memory_order_relaxed);
}

void shared_release(void* p) {
    if (!p) return;
    Block* b = block_of(p);
    // Release, then acquire for the last holder: every write of the others
    // happens before the free.
    if (b->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Block();
        std::free(b);
    }
}

std::size_t shared_holders(const void* p) {
    return p ? block_of(p)->holders.load(std::memory_order_relaxed) : 0;
}

}  // namespace posio::bmp
