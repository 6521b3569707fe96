// A picture read a band of rows at a time and dithered band by band, by the
// calling thread and, for a large picture on a machine of several
// processors, one thread of the process's thread pool beside it. Each thread
// reads a band into a buffer of its own and dithers it at once, while the
// band is still in its processor's cache; handing a band read on one
// processor to another moves it through memory, which costs more than the
// dithering saves. GDI runs one read at a time anyway, so the reads take
// turns under a lock of this file's own that waits by spinning: a read is a
// few microseconds, and a thread put to sleep on GDI's lock takes longer to
// wake than that.
// Memory is one band per thread, whatever the picture's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/seam.h"

namespace posio::bitmap {

// The largest band, in bytes; a band holds at least one row.
constexpr std::size_t kBandBytes = 256 * 1024;

// A buffer of bytes bytes (not cleared), null when no memory could be had.
// One of at most a band comes from the buffers kept between calls.
class BandBuffer {
public:
    explicit BandBuffer(std::size_t bytes);
    ~BandBuffer();
    BandBuffer(const BandBuffer&) = delete;
    BandBuffer& operator=(const BandBuffer&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* data_;
    bool kept_;
};

// What run_bands does with each band.
class BandWork {
public:
    // Copies rows rows of the picture from row top into band, rowBytes
    // (run_bands' argument) apart; false when they could not be read.
    // Called by one thread at a time, in any order of bands.
    virtual bool read(std::uint32_t top, std::uint32_t rows, std::uint8_t* band) = 0;
    // Dithers the rows just read from row top, on the thread that read
    // them; calls for different bands may run at the same time.
    virtual void dither(const std::uint8_t* band, std::uint32_t top, std::uint32_t rows) = 0;

protected:
    ~BandWork() = default;
};

// Reads and dithers all height rows of rowBytes each. Returns once no
// thread uses work any more: true when every band was read and dithered,
// false when a read failed (some bands may then have been dithered) or no
// memory could be had.
bool run_bands(BandWork& work, std::uint32_t height, std::size_t rowBytes);

// The seam (see util/seam.h): whether a pool thread joins. The processors
// of the test machine decide it otherwise, and a machine of one processor
// cannot be had there.
struct BandSeams {
    // Pool threads beside the caller: 1 on a machine of several processors,
    // 0 on one of a single processor, or this number when it is 0 or more.
    int helpers = -1;
    // Pictures of fewer bytes than this (a quarter of a million 32-bit
    // pixels) are done on the caller's thread alone: waking a thread costs
    // about as much as the dithering it would take over.
    std::uint64_t minBytes = std::uint64_t{1} << 20;
    // Called on the calling thread before its first band: a test delays it
    // there to let any other thread reach the picture first.
    void (*beforeFirstBand)() = nullptr;
};
BandSeams& band_seams();
using BandSeamsOverride = SeamOverride<BandSeams>;

}  // namespace posio::bitmap
