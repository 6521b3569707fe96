// How long USBDevice waits. The values are the library's; the white-box
// tests shorten the write bound through usb_timing() so that a write that
// the printer never takes in can be shown without two minutes of waiting.
#pragma once

namespace posio {

struct UsbTiming {
    // Wait for a pending chunk before the wait for its completion.
    unsigned long writeWaitMs = 10000;
    // Further wait for the chunk's completion; after it the write is
    // cancelled (1026). A chunk thus has 120 s in all.
    unsigned long writeCompletionMs = 110000;
    // Wait for the printer's answer to a query.
    unsigned long readWaitMs = 30000;
};

UsbTiming& usb_timing();

}  // namespace posio
