// A picture of a decoded job as the printer would print it: text in the
// character grid of fonts A and B, pictures, barcodes and 2-D codes drawn
// from their data, cuts marked. Pure: no Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "escpos.h"

namespace sim {

// The modules of an encoded symbol: rows of width modules, 1 = dark.
struct Modules {
    unsigned width = 0, rows = 0;
    std::vector<uint8_t> on;              // rows * width
    std::vector<unsigned> rowHeight;      // per row, in module widths (stacked codes)
    bool hexagonal = false;               // odd rows sit half a module to the right
    std::string text;                     // human readable text for a barcode
};

// Where symbols are encoded: a well-kept library where the build has one.
class SymbolEncoder {
public:
    virtual ~SymbolEncoder() = default;
    virtual bool barcode(const Barcode& b, Modules* out, std::string* why) const = 0;
    virtual bool code2d(const Code2D& c, Modules* out, std::string* why) const = 0;
};

// The encoder of this build, or null when it has none (the Windows build:
// its barcodes and 2-D codes are drawn as labelled outlines).
const SymbolEncoder* symbol_encoder();

// 8-bit gray: 0 a dot, 255 paper; marks of the preview itself (cuts,
// outlines) are mid gray and never black.
struct Canvas {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> gray;
    uint8_t at(unsigned x, unsigned y) const { return gray[size_t(y) * width + x]; }
};

struct RenderOptions {
    unsigned paper = 576;      // printable dots across (80 mm paper at 203 dpi)
    unsigned margin = 32;      // paper beside the printable area, each side
    unsigned top = 16;         // paper above the first line
    unsigned maxHeight = 40000;  // about 5 m of paper; a longer job is cut off
    const SymbolEncoder* encoder = nullptr;
};

struct RenderReport {
    unsigned outlined = 0;            // symbols drawn as outlines: no encoder
    std::vector<std::string> notes;   // what the printer would not print, and why
    bool cutOff = false;              // longer than maxHeight
};

Canvas render(const Decoder& d, const RenderOptions& o, RenderReport* report);

// The canvas as a PNG file's bytes.
std::vector<uint8_t> encode_png(const Canvas& c);

// The characters a CODE128 barcode carries: the code set switches ({A {B
// {C) and function codes of GS k taken out, code set C pairs as digits.
std::string code128_text(const std::string& data);

}  // namespace sim
