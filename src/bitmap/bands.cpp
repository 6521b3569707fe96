#include "bitmap/bands.h"

#include <atomic>
#include <cstdlib>

namespace posio::bitmap {

BandSeams& band_seams() {
    static BandSeams seams;
    return seams;
}

namespace {

// The band buffer of an earlier call, kept for the next one: memory fresh
// from the system costs more to touch for the first time than dithering the
// band (and the heap hands blocks of this size back to the system when they
// are freed). A call that finds none kept (another thread's call has it)
// allocates its own, and keeps it after if the slot is empty.
class KeptBand {
public:
    std::uint8_t* take() {
        if (std::uint8_t* band = slot_.exchange(nullptr)) return band;
        return static_cast<std::uint8_t*>(std::malloc(kBandBytes));
    }
    void give(std::uint8_t* band) {
        std::uint8_t* none = nullptr;
        if (!slot_.compare_exchange_strong(none, band)) std::free(band);
    }
    ~KeptBand() { std::free(slot_.load()); }

private:
    std::atomic<std::uint8_t*> slot_{nullptr};
};
KeptBand g_kept;

bool read_rows(BandWork& work, std::uint32_t top, std::uint32_t rows, std::uint8_t* band) {
    const BandSeams& seams = band_seams();
    if (seams.failRead && seams.failRead(top, rows)) return false;
    return work.read(top, rows, band);
}

}  // namespace

BandBuffer::BandBuffer(std::size_t bytes) : data_(nullptr), kept_(bytes <= kBandBytes) {
    if (bytes > band_seams().maxBuffer) return;
    data_ = kept_ ? g_kept.take() : static_cast<std::uint8_t*>(std::malloc(bytes));
}

BandBuffer::~BandBuffer() {
    if (!data_) return;
    if (kept_)
        g_kept.give(data_);
    else
        std::free(data_);
}

bool run_bands(BandWork& work, std::uint32_t height, std::size_t rowBytes) {
    if (height == 0) return true;
    if (rowBytes == 0) return false;
    // As many whole rows as a band holds, and at least one.
    const std::uint32_t bandRows = rowBytes > kBandBytes ? 1 : static_cast<std::uint32_t>(kBandBytes / rowBytes);
    const BandBuffer band(rowBytes * (bandRows < height ? bandRows : height));
    if (!band.data()) return false;
    if (band_seams().beforeFirstBand) band_seams().beforeFirstBand();
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = height - top < bandRows ? height - top : bandRows;
        if (read_rows(work, top, rows, band.data())) {
            work.dither(band.data(), top, rows);
            continue;
        }
        // Nothing is dithered yet: the caller may still take another way.
        if (top == 0) return false;
        for (std::uint32_t r = top; r < top + rows; ++r) {
            if (!read_rows(work, r, 1, band.data())) return false;
            work.dither(band.data(), r, 1);
        }
    }
    return true;
}

}  // namespace posio::bitmap
