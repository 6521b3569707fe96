// The decoder and the preview on any bytes, in any split: no crash, no
// overrun, no undefined behaviour.
#include <cstddef>
#include <cstdint>

#include "preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::Decoder d;
    d.on_request = [](const sim::Request&) {};
    // The first byte chooses where the stream is split.
    const size_t split = size ? data[0] % (size + 1) : 0;
    d.feed(data, split);
    d.feed(data + split, size - split);
    d.finish();
    (void)d.summary();
    (void)d.lines();
    for (const sim::Raster& r : d.images()) (void)sim::raster_to_bmp(r);
    sim::RenderOptions o;
    o.maxHeight = 4000;
    sim::RenderReport report;
    const sim::Canvas c = sim::render(d, o, &report);
    (void)c;
    return 0;
}
