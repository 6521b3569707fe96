// Decoding of the command stream a receipt printer receives: text lines,
// cuts, raster images, and the real-time status requests. Pure: no Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// What the printer reports to DLE EOT n (n = 1..4), one byte each.
struct StatusBytes {
    uint8_t printer, offline, error, paper;
};

enum class PrinterState { Online, PaperNearEnd, PaperOut, CoverOpen, Offline };

// Parses "online", "near-end", "paper-out", "cover-open", "offline".
bool parse_state(const std::string& text, PrinterState* out);
StatusBytes status_for(PrinterState s);
const char* state_name(PrinterState s);

// A raster image of GS v 0: widthBytes * 8 dots wide, rows MSB first, 1 = dot.
struct Raster {
    unsigned widthBytes = 0, height = 0, mode = 0;
    std::vector<uint8_t> bits;
};

// Feeds bytes as they arrive and keeps what the job printed.
class Decoder {
public:
    // Called for DLE EOT n with n in 1..4, as soon as its last byte arrives.
    std::function<void(int n)> on_status_request;

    void feed(const uint8_t* data, size_t n);
    void finish();  // ends a pending text line

    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<Raster>& images() const { return images_; }
    unsigned cuts() const { return cuts_; }
    unsigned resets() const { return resets_; }
    unsigned status_requests() const { return status_requests_; }
    unsigned unknown() const { return unknown_; }
    // A short human summary: lines, cuts, images with their size.
    std::string summary() const;

private:
    void byte(uint8_t b);
    std::vector<uint8_t> cmd_;   // bytes of the command being collected
    size_t need_ = 0;            // further bytes the command needs
    Raster* raster_ = nullptr;   // image whose data is arriving
    size_t raster_left_ = 0;
    std::string line_;
    std::vector<std::string> lines_;
    std::vector<Raster> images_;
    unsigned cuts_ = 0, resets_ = 0, status_requests_ = 0, unknown_ = 0;
};

// A 1-bit BMP of an image (palette: 0 white, 1 black), bottom-up rows.
std::vector<uint8_t> raster_to_bmp(const Raster& r);

}  // namespace sim
