#include "bitmap/bands.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace posio::bitmap {

BandSeams& band_seams() {
    static BandSeams seams;
    return seams;
}

namespace {

// At most this many threads work on one picture: the reads take turns, so a
// third thread would mostly wait.
constexpr unsigned kThreads = 2;

// Band buffers of earlier calls, kept for the next ones: memory fresh from
// the system costs more to touch for the first time than dithering the band
// (and the heap hands blocks of this size back to the system when they are
// freed). A call that finds none kept allocates its own, and keeps it after
// if there is room.
class KeptBands {
public:
    std::uint8_t* take() {
        for (auto& slot : slots_)
            if (std::uint8_t* band = slot.exchange(nullptr)) return band;
        return static_cast<std::uint8_t*>(std::malloc(kBandBytes));
    }
    void give(std::uint8_t* band) {
        for (auto& slot : slots_) {
            std::uint8_t* none = nullptr;
            if (slot.compare_exchange_strong(none, band)) return;
        }
        std::free(band);
    }
    ~KeptBands() {
        for (auto& slot : slots_) std::free(slot.load());
    }

private:
    std::atomic<std::uint8_t*> slots_[kThreads] = {};
};
KeptBands g_kept;

}  // namespace

BandBuffer::BandBuffer(std::size_t bytes)
    : data_(bytes <= kBandBytes ? g_kept.take() : static_cast<std::uint8_t*>(std::malloc(bytes))),
      kept_(bytes <= kBandBytes) {}

BandBuffer::~BandBuffer() {
    if (!data_) return;
    if (kept_)
        g_kept.give(data_);
    else
        std::free(data_);
}

namespace {

class Bands {
public:
    Bands(BandWork& work, std::uint32_t height, std::size_t rowBytes)
        : work_(work), height_(height), rowBytes_(rowBytes),
          // As many whole rows as a band holds, and at least one.
          bandRows_(rowBytes > kBandBytes ? 1 : static_cast<std::uint32_t>(kBandBytes / rowBytes)),
          bands_((height - 1) / bandRows_ + 1) {}
    Bands(const Bands&) = delete;
    Bands& operator=(const Bands&) = delete;

    std::uint32_t count() const { return bands_; }

    // Takes bands until none is left or a read has failed. A helper that
    // gets no memory leaves the bands to the caller; the caller that gets
    // none fails.
    void work(bool helper) {
        const BandBuffer band(rowBytes_ * bandRows_);
        if (!band.data()) {
            if (!helper) failed_.store(true);
            return;
        }
        if (!helper && band_seams().beforeFirstBand) band_seams().beforeFirstBand();
        for (std::uint32_t b; !failed_.load() && (b = next_.fetch_add(1)) < bands_;) {
            const std::uint32_t top = b * bandRows_, rows = height_ - top < bandRows_ ? height_ - top : bandRows_;
            lock();
            const bool ok = work_.read(top, rows, band.data());
            unlock();
            if (!ok) {
                failed_.store(true);
                return;
            }
            work_.dither(band.data(), top, rows);
        }
    }

    bool failed() const { return failed_.load(); }

private:
    void lock() {
        while (reading_.exchange(true, std::memory_order_acquire))
            for (unsigned spins = 0; reading_.load(std::memory_order_relaxed); ++spins)
                // The other thread holds the lock for one read; if it has
                // been put aside meanwhile, let it run.
                if (spins < 20000)
                    YieldProcessor();
                else
                    SwitchToThread();
    }
    void unlock() { reading_.store(false, std::memory_order_release); }

    BandWork& work_;
    const std::uint32_t height_;
    const std::size_t rowBytes_;
    const std::uint32_t bandRows_, bands_;
    std::atomic<std::uint32_t> next_{0};
    std::atomic<bool> reading_{false}, failed_{false};
};

VOID CALLBACK run_helper(PTP_CALLBACK_INSTANCE, PVOID bands, PTP_WORK) { static_cast<Bands*>(bands)->work(true); }

bool wants_helper(std::uint64_t bytes, std::uint32_t bands) {
    const BandSeams& seams = band_seams();
    if (bytes < seams.minBytes || bands < 2) return false;
    if (seams.helpers >= 0) return seams.helpers > 0;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors > 1;
}

}  // namespace

bool run_bands(BandWork& work, std::uint32_t height, std::size_t rowBytes) {
    if (height == 0) return true;
    if (rowBytes == 0) return false;
    Bands bands(work, height, rowBytes);
    PTP_WORK helper = wants_helper(static_cast<std::uint64_t>(rowBytes) * height, bands.count())
                          ? CreateThreadpoolWork(run_helper, &bands, nullptr)
                          : nullptr;
    if (helper) SubmitThreadpoolWork(helper);
    bands.work(false);
    // No helper may touch bands once this returns. Every band is done by
    // now, so a helper that has not started is cancelled rather than waited
    // for (a caller holding the loader lock, say, would wait for ever for a
    // new pool thread to start); one that has started finds no band left, or
    // finishes its last one, and returns.
    if (helper) {
        WaitForThreadpoolWorkCallbacks(helper, TRUE);
        CloseThreadpoolWork(helper);
    }
    return !bands.failed();
}

}  // namespace posio::bitmap
