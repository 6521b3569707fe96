// The reference count of the buffers that BitmapHelper copies share, with
// copies made and released on several threads at once: natively (also
// under ThreadSanitizer) and, through the class itself, under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bitmap/shared_buffer.h"
#ifdef _WIN32
#include "posio/bitmap.h"
#endif

namespace bmp = posio::bmp;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

// Runs body(thread index) on kThreads threads that start together.
template <typename Body>
void on_threads(Body body) {
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            body(t);
        });
    for (std::thread& th : threads) th.join();
}

}  // namespace

TEST(SharedBufferThreads, HoldersRetainedAndReleasedAtOnceKeepAnExactCount) {
    std::uint8_t* p = bmp::shared_alloc(64);
    ASSERT_NE(p, nullptr);
    on_threads([p](int) {
        for (int i = 0; i < kRounds; ++i) {
            bmp::shared_retain(p);
            bmp::shared_retain(p);
            bmp::shared_release(p);
            bmp::shared_release(p);
        }
    });
    // A lost update leaves a count that frees too early (a use after free
    // below) or never (a leak).
    EXPECT_EQ(bmp::shared_holders(p), 1u);
    bmp::shared_release(p);
}

TEST(SharedBufferThreads, TheLastHolderOnAnyThreadFreesOnce) {
    // Each round: one buffer, a holder per thread, released all at once;
    // the sanitizers see a double free or a leak, the count a lost update.
    for (int round = 0; round < 500; ++round) {
        std::uint8_t* p = bmp::shared_alloc(16);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5a, 16);
        for (int t = 1; t < kThreads; ++t) bmp::shared_retain(p);
        std::atomic<int> sum{0};
        on_threads([p, &sum](int) {
            sum.fetch_add(p[7]);  // every holder may read until it releases
            bmp::shared_release(p);
        });
        ASSERT_EQ(sum.load(), 0x5a * kThreads);
    }
}

TEST(SharedBuffer, BytesKeepTheAlignmentMallocGives) {
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 4096u}) {
        std::uint8_t* p = bmp::shared_alloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
        bmp::shared_release(p);
    }
}

#ifdef _WIN32
// Copies of one loaded helper, made and destroyed on several threads, as a
// host that hands a picture to its print threads does.
TEST(SharedBufferThreads, BitmapHelperCopiesOnSeveralThreads) {
    BitmapHelper original;
    unsigned char dots[64 * 4] = {};
    ASSERT_EQ(original.CreateSingleBitmap(64, 4, dots), 1);
    ASSERT_EQ(original.IsValid(), 1);
    on_threads([&original](int t) {
        for (int i = 0; i < kRounds / 4; ++i) {
            BitmapHelper copy(original);
            BitmapHelper other;
            other = copy;
            if ((i + t) % 2) other = original;
            ASSERT_EQ(other.GetData(), original.GetData());
        }
    });
    EXPECT_EQ(bmp::shared_holders(original.pDib), 1u);
    EXPECT_EQ(bmp::shared_holders(original.pFileHeader), 1u);
}
#endif
