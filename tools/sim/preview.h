// A saved job rendered to a PNG without a printer. Pure: no Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render.h"

namespace sim {

// The preview of a job's bytes as PNG data; *report says what was not
// drawn. Empty when the PNG cannot be made.
std::vector<uint8_t> preview_png(const Decoder& d, unsigned paperDots, RenderReport* report);

// Reads the job file, writes its preview to pngPath and sets *summary to the
// decoder's summary with the preview's notes. Returns false with *error
// set when the job cannot be read or nothing was written.
bool preview_file(const std::string& jobPath, const std::string& pngPath, unsigned paperDots,
                  std::string* summary, std::string* error);

// The lines a preview adds to a summary: what it drew as outlines and what
// the printer would not print.
std::string preview_notes(const RenderReport& r, const std::string& pngPath);

}  // namespace sim
