#include "escpos.h"

#include <cstdio>

namespace sim {

bool parse_state(const std::string& t, PrinterState* out) {
    static const struct {
        const char* name;
        PrinterState state;
    } names[] = {{"online", PrinterState::Online},        {"near-end", PrinterState::PaperNearEnd},
                 {"paper-out", PrinterState::PaperOut},   {"cover-open", PrinterState::CoverOpen},
                 {"offline", PrinterState::Offline}};
    for (const auto& n : names)
        if (t == n.name) {
            *out = n.state;
            return true;
        }
    return false;
}

const char* state_name(PrinterState s) {
    switch (s) {
    case PrinterState::Online: return "online";
    case PrinterState::PaperNearEnd: return "near-end";
    case PrinterState::PaperOut: return "paper-out";
    case PrinterState::CoverOpen: return "cover-open";
    case PrinterState::Offline: return "offline";
    }
    return "?";
}

StatusBytes status_for(PrinterState s) {
    // Bits 1 and 4 are always set; bit 3 of the printer byte is "offline".
    StatusBytes b{0x12, 0x12, 0x12, 0x12};
    switch (s) {
    case PrinterState::Online: break;
    case PrinterState::PaperNearEnd: b.paper |= 0x0C; break;
    case PrinterState::PaperOut:
        b.printer |= 0x08;
        b.offline |= 0x20 | 0x40;  // stopped by paper end, error
        b.paper |= 0x0C | 0x60;
        break;
    case PrinterState::CoverOpen:
        b.printer |= 0x08;
        b.offline |= 0x04 | 0x40;
        break;
    case PrinterState::Offline: b.printer |= 0x08; break;
    }
    return b;
}

void Decoder::feed(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (raster_left_) {
            // Image data is taken in one go: it is most of a job's bytes.
            size_t take = n - i < raster_left_ ? n - i : raster_left_;
            raster_->bits.insert(raster_->bits.end(), data + i, data + i + take);
            raster_left_ -= take;
            i += take - 1;
            after_raster_ = true;
            continue;
        }
        byte(data[i]);
    }
}

void Decoder::byte(uint8_t b) {
    if (cmd_.empty()) {
        if (b != 0x1D) after_raster_ = false;
        if (b == 0x10 || b == 0x1B || b == 0x1D) {
            cmd_.push_back(b);
            need_ = 1;
            return;
        }
        if (b == '\n') {
            lines_.push_back(line_);
            line_.clear();
        } else if (b >= 0x20 || b == '\t') {
            line_ += static_cast<char>(b);
        }
        return;
    }
    cmd_.push_back(b);
    if (--need_ > 0) return;
    const uint8_t lead = cmd_[0], op = cmd_[1];
    if (cmd_.size() == 2) {
        // The command byte tells how many parameter bytes follow.
        size_t params = 0;
        if (lead == 0x10 && op == 0x04) params = 1;                          // DLE EOT n
        else if (lead == 0x1B && (op == '@' || op == '2')) params = 0;       // init, default spacing
        else if (lead == 0x1B && op == '*') params = 3;                      // bit image header
        else if (lead == 0x1B) params = 1;                                   // ESC x n
        else if (lead == 0x1D && op == 'V') params = 1;                      // cut (more for mode 65/66)
        else if (lead == 0x1D && op == 'v') params = 6;                      // GS v 0 m xL xH yL yH
        else if (lead == 0x1D) params = 1;                                   // GS x n
        else ++unknown_;
        if (params) {
            need_ = params;
            return;
        }
    }
    if (lead == 0x10 && op == 0x04) {
        int n = cmd_[2];
        if (n >= 1 && n <= 4) {
            ++status_requests_;
            if (on_status_request) on_status_request(n);
        }
    } else if (lead == 0x1B && op == '@') {
        ++resets_;
    } else if (lead == 0x1D && op == 'V') {
        if ((cmd_[2] == 65 || cmd_[2] == 66) && cmd_.size() == 3) {
            need_ = 1;  // feed amount follows
            return;
        }
        ++cuts_;
    } else if (lead == 0x1D && op == 'v' && cmd_[2] == '0') {
        Raster r;
        r.mode = cmd_[3];
        r.widthBytes = cmd_[4] | (cmd_[5] << 8);
        r.height = cmd_[6] | (cmd_[7] << 8);
        const bool next_band = after_raster_ && !images_.empty() && images_.back().widthBytes == r.widthBytes &&
                               images_.back().bits.size() == size_t(images_.back().widthBytes) * images_.back().height;
        if (next_band) {
            images_.back().height += r.height;
        } else {
            images_.push_back(r);
        }
        raster_ = &images_.back();
        raster_left_ = static_cast<size_t>(r.widthBytes) * r.height;
        after_raster_ = true;
        cmd_.clear();
        return;
    } else if (lead == 0x1B && op == 'd') {
        for (int i = 0; i < cmd_[2]; ++i) lines_.push_back("");
    }
    after_raster_ = false;
    cmd_.clear();
}

void Decoder::finish() {
    if (!line_.empty()) lines_.push_back(line_);
    line_.clear();
}

std::string Decoder::summary() const {
    std::string s;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%zu text lines, %u cuts, %zu raster images, %u status requests\n",
                  lines_.size(), cuts_, images_.size(), status_requests_);
    s += buf;
    // A job of binary data can hold thousands of "lines": show the first.
    const size_t shown = lines_.size() < 40 ? lines_.size() : 40;
    for (size_t i = 0; i < shown; ++i) s += "  | " + lines_[i].substr(0, 80) + "\n";
    if (shown < lines_.size()) {
        std::snprintf(buf, sizeof buf, "  | ... %zu more lines\n", lines_.size() - shown);
        s += buf;
    }
    for (size_t i = 0; i < images_.size() && i < 20; ++i) {
        std::snprintf(buf, sizeof buf, "  image %zu: %u x %u dots%s\n", i + 1, images_[i].widthBytes * 8,
                      images_[i].height,
                      images_[i].bits.size() < size_t(images_[i].widthBytes) * images_[i].height
                          ? " (cut short)"
                          : "");
        s += buf;
    }
    return s;
}

std::vector<uint8_t> raster_rows_to_bmp(const Raster& r, unsigned stride);

namespace {
void put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, unsigned x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
}  // namespace

std::vector<uint8_t> raster_to_bmp(const Raster& r) {
    const unsigned stride = (r.widthBytes + 3) & ~3u;
    // Only the rows that arrived: a header may claim far more than was sent.
    const size_t arrived = r.widthBytes ? (r.bits.size() + r.widthBytes - 1) / r.widthBytes : 0;
    Raster shown = r;
    shown.height = static_cast<unsigned>(arrived < r.height ? arrived : r.height);
    return raster_rows_to_bmp(shown, stride);
}

std::vector<uint8_t> raster_rows_to_bmp(const Raster& r, unsigned stride) {
    const unsigned dataSize = stride * r.height;
    std::vector<uint8_t> v;
    v.reserve(62 + dataSize);
    v.push_back('B');
    v.push_back('M');
    put32(v, 62 + dataSize);
    put32(v, 0);
    put32(v, 62);
    put32(v, 40);
    put32(v, r.widthBytes * 8);
    put32(v, r.height);
    put16(v, 1);
    put16(v, 1);
    put32(v, 0);
    put32(v, dataSize);
    put32(v, 2835);
    put32(v, 2835);
    put32(v, 2);
    put32(v, 2);
    put32(v, 0x00FFFFFF);  // index 0: white paper
    put32(v, 0x00000000);  // index 1: a dot
    for (unsigned y = r.height; y-- > 0;) {
        for (unsigned x = 0; x < stride; ++x) {
            size_t at = size_t(y) * r.widthBytes + x;
            v.push_back(x < r.widthBytes && at < r.bits.size() ? r.bits[at] : 0);
        }
    }
    return v;
}

}  // namespace sim
