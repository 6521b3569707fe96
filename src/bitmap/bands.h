// A picture read a band of rows at a time and dithered band by band on the
// calling thread: each band is dithered at once, while it is still in the
// processor's cache. No other thread takes part. A second thread that read
// bands of its own through GDI could need the loader lock (its first call
// through a delay-load stub does) while the caller, holding that lock in a
// host's DllMain, waited for it; and measured as a host calls it (once, with
// cold caches, the process idle before) it saved little.
// Memory is one band, whatever the picture's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/seam.h"

namespace posio::bitmap {

// The largest band, in bytes; a band holds at least one row.
constexpr std::size_t kBandBytes = 256 * 1024;

// A buffer of bytes bytes (not cleared), null when no memory could be had.
// One of at most a band comes from the buffer kept between calls.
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
    virtual bool read(std::uint32_t top, std::uint32_t rows, std::uint8_t* band) = 0;
    // Dithers the rows just read from row top.
    virtual void dither(const std::uint8_t* band, std::uint32_t top, std::uint32_t rows) = 0;

protected:
    ~BandWork() = default;
};

// Reads and dithers all height rows of rowBytes each, top band first; true
// when every row was read and dithered. A band after the first that cannot
// be read whole is read again a row at a time (a read of many rows may fail
// where single rows do not), so that rows already dithered are rarely left
// without the rest. False, with nothing dithered, when no memory could be
// had or the first band could not be read; false, with the rows before it
// dithered, when a row could not be read on its own.
bool run_bands(BandWork& work, std::uint32_t height, std::size_t rowBytes);

// The seam (see util/seam.h): failures that GDI and the heap do not show
// on demand, and a hook for the loader-lock test.
struct BandSeams {
    // Called before the first band: a test delays the call there, so that
    // any other thread that would take part reaches the picture first.
    void (*beforeFirstBand)() = nullptr;
    // When set, a read of the rows from top (rows of them) fails when this
    // returns true, without reading.
    bool (*failRead)(std::uint32_t top, std::uint32_t rows) = nullptr;
    // Buffers of more bytes than this cannot be had.
    std::size_t maxBuffer = SIZE_MAX;
};
BandSeams& band_seams();
using BandSeamsOverride = SeamOverride<BandSeams>;

}  // namespace posio::bitmap
