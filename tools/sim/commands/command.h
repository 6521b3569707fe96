// What the decoder's command families share: the lead bytes, the reading
// of a command's bytes as far as they arrived, and the pictures built from
// column and row data. One file per lead byte holds its commands
// (dle.cpp, dc2.cpp, esc.cpp, fs.cpp, gs.cpp; GS ( L and GS 8 L in
// gs_graphics.cpp, GS ( k in gs_code2d.cpp); escpos.cpp hands each command
// to its family. Pure: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "escpos.h"

namespace sim {

constexpr uint8_t DLE = 0x10, ESC = 0x1B, FS = 0x1C, GS = 0x1D, DC2 = 0x12;

inline unsigned u16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The name a person reads in a command reference: "ESC t", "GS ( k", "BEL".
std::string command_name(const uint8_t* p, size_t n);

// Column data (each column top to bottom, MSB the top dot) as rows.
Raster from_columns(const uint8_t* d, size_t avail, unsigned width, unsigned bytesPerColumn);
// Row data of width dots, as much of it as arrived.
Raster from_rows(const uint8_t* d, size_t avail, unsigned width, unsigned height);

// One command starting at p[0], with the n bytes that have arrived; final
// at the end of the job, when no more will come.
struct Decoder::Command {
    const uint8_t* p;
    size_t n;
    bool final;
    Decoder& decoder;
    // What the command returns when need() said no: 0 (wait for more), or
    // at the end of the job all there is.
    size_t cut = 0;

    // The command is k bytes long: true when they are here; otherwise it
    // waits for them, or, at the end of the job, is taken with what there
    // is and counted as cut short.
    bool need(size_t k) {
        if (n >= k) return true;
        if (final) {
            cut = n;
            ++decoder.truncated_;
        } else {
            decoder.want_ = k;
        }
        return false;
    }
    // The length of a command of two bytes and params parameter bytes, or
    // 0 when need() said no.
    size_t fixed(size_t params) { return need(2 + params) ? 2 + params : 0; }
};

}  // namespace sim
