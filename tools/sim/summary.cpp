// The human summary of a job, and the names of barcode systems and 2-D
// code kinds that it and the preview show.
#include <algorithm>
#include <cstdio>

#include "escpos.h"

namespace sim {

// Two ranges of system numbers are known: 0 to 6 and 65 to 79. The second is shifted down by 65 to
// index its table, so 4 and 69 both give CODE39, and 79 reaches the last entry, index 14. A name
// added to either table needs its range check widened too. Any other number gives "?", never null,
// and the caller must not free the result.
const char* barcode_name(uint8_t m) {
    static const char* const old[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR"};
    static const char* const now[] = {"UPC-A",       "UPC-E",           "EAN13",           "EAN8",
                                      "CODE39",      "ITF",             "CODABAR",         "CODE93",
                                      "CODE128",     "GS1-128",         "DATABAR",         "DATABAR-TRUNCATED",
                                      "DATABAR-LIMITED", "DATABAR-EXPANDED", "CODE128-AUTO"};
    if (m <= 6) return old[m];
    if (m >= 65 && m <= 79) return now[m - 65];
    return "?";
}

// With no default case, a compiler can warn when a kind is added without a name. The final return
// catches values outside the enum.
const char* code2d_name(Code2D::Kind k) {
    switch (k) {
    case Code2D::Pdf417: return "PDF417";
    case Code2D::Qr: return "QR";
    case Code2D::MaxiCode: return "MAXICODE";
    case Code2D::DataBar: return "DATABAR-2D";
    case Code2D::Composite: return "COMPOSITE";
    case Code2D::Aztec: return "AZTEC";
    case Code2D::DataMatrix: return "DATAMATRIX";
    }
    return "?";
}

namespace {

// Zero takes the plural form: "0 cuts", "1 cut", "2 cuts".
std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "font B, 2x2, bold" for what differs from plain text in a line.
std::string style_words(const Item& it) {
    // The result describes the line as a whole: a flag is set if at least one text piece has it,
    // and width and height are each the largest found. A line mixing 2x1 and 1x3 text is therefore
    // reported as "2x3".
    bool fontB = false, bold = false, reverse = false, upside = false;
    unsigned underline = 0, w = 1, h = 1;
    for (const Piece& pc : it.pieces) {
        // Picture pieces have an image index of 0 or more, and their style says nothing about the
        // text.
        if (pc.image >= 0) continue;
        fontB |= pc.style.font == 1;
        bold |= pc.style.bold;
        reverse |= pc.style.reverse;
        upside |= pc.style.upsideDown;
        underline = std::max<unsigned>(underline, pc.style.underline);
        w = std::max<unsigned>(w, pc.style.width);
        h = std::max<unsigned>(h, pc.style.height);
    }
    std::vector<std::string> words;
    if (fontB) words.push_back("font B");
    if (w > 1 || h > 1) words.push_back(std::to_string(w) + "x" + std::to_string(h));
    if (bold) words.push_back("bold");
    if (underline) words.push_back(underline == 2 ? "underline 2" : "underline");
    if (reverse) words.push_back("reverse");
    if (upside) words.push_back("upside-down");
    if (it.align == 1) words.push_back("centre");
    if (it.align == 2) words.push_back("right");
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i ? ", " : "") + words[i];
    return s;
}

// Data as it can be read in one line: printable ASCII as it is, other
// bytes as \xNN.
std::string shown(const std::string& data) {
    std::string s;
    for (unsigned char c : data) {
        // The limit is on the output, not the input bytes. The check comes before each byte, and
        // one byte adds at most four characters, so the result is at most 124 characters plus the
        // dots. That lets it fit the fixed buffer in summary().
        if (s.size() > 120) {
            s += "...";
            break;
        }
        // The backslash is escaped too, as \x5C, so a backslash in the result always starts an
        // escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') s += static_cast<char>(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

}  // namespace

std::string Decoder::summary() const {
    // These two are counted in a pass of their own because the heading comes first and must cover
    // the whole job, including entries the list leaves out.
    size_t lineCount = 0, pulses = 0;
    for (const Item& it : items_) {
        lineCount += it.type == Item::Line;
        pulses += it.type == Item::Pulse;
    }
    std::string s = plural(lineCount, "text line", "text lines") + ", " + plural(cuts_, "cut", "cuts") + ", " +
                    plural(images_.size(), "picture", "pictures") + ", " +
                    plural(barcodes_.size(), "barcode", "barcodes") + ", " +
                    plural(codes_.size(), "2-D code", "2-D codes") + ", " +
                    plural(pulses, "drawer pulse", "drawer pulses") + ", " +
                    plural(requests_, "status request", "status requests") + "\n";
    // A job of binary data can hold thousands of entries: show the first.
    size_t shownEntries = 0, skipped = 0;
    // Shared by the entries with a bounded length. Text lines, which can be longer, are appended
    // to the string directly.
    char buf[256];
    for (const Item& it : items_) {
        if (shownEntries >= 60) {
            ++skipped;
            continue;
        }
        switch (it.type) {
        case Item::Line: {
            std::string t;
            bool picture = false;
            for (const Piece& pc : it.pieces) {
                if (pc.image >= 0) picture = true;
                else append_utf8(&t, pc.cp);
            }
            // A line holding pictures and at most spaces is listed by its pictures, and counts as
            // one entry however many it has. If there is real text, only the text is shown.
            if (picture && t.find_first_not_of(' ') == std::string::npos) {
                for (const Piece& pc : it.pieces)
                    if (pc.image >= 0) {
                        const Raster& r = images_[size_t(pc.image)];
                        std::snprintf(buf, sizeof buf, "  image %d: %u x %u dots (%s)\n", pc.image + 1,
                                      r.widthBytes * 8, r.height, r.kind);
                        s += buf;
                    }
                break;
            }
            if (t.size() > 160) t = t.substr(0, 160) + "...";
            // A blank line gets no style words, as there is nothing visible for them to describe.
            const std::string words = t.find_first_not_of(' ') == std::string::npos ? "" : style_words(it);
            s += "  | " + t + (words.empty() ? "" : "    [" + words + "]") + "\n";
            break;
        }
        case Item::Image: {
            const Raster& r = images_[size_t(it.index)];
            // The size is that of the stored raster, before scaling: 48 bytes across are 384 dots,
            // and "enlarged" marks a scale above 1. Indexes start at 0 but are printed from 1.
            std::snprintf(buf, sizeof buf, "  image %d: %u x %u dots (%s%s)%s\n", it.index + 1, r.widthBytes * 8,
                          r.height, r.kind, r.scaleX > 1 || r.scaleY > 1 ? ", enlarged" : "",
                          r.complete() ? "" : " (cut short)");
            s += buf;
            break;
        }
        case Item::Bar: {
            const Barcode& b = barcodes_[size_t(it.index)];
            // The temporary string from shown() lives until the end of this statement, so its
            // c_str() is valid for the call.
            std::snprintf(buf, sizeof buf, "  barcode %s \"%s\" (height %u, module %u)\n", barcode_name(b.system),
                          shown(b.data).c_str(), b.height, b.module);
            s += buf;
            break;
        }
        case Item::Code: {
            const Code2D& c = codes_[size_t(it.index)];
            std::snprintf(buf, sizeof buf, "  2-D code %s \"%s\" (module %u)\n", code2d_name(c.kind),
                          shown(c.data).c_str(), c.module);
            s += buf;
            break;
        }
        case Item::Cut: s += it.partial ? "  --- partial cut ---\n" : "  --- cut ---\n"; break;
        case Item::Pulse:
            std::snprintf(buf, sizeof buf, "  drawer pulse on pin %u: %u ms on, %u ms off\n", it.pin, it.onMs,
                          it.offMs);
            s += buf;
            break;
        // This continues the for loop, not just the switch, so a feed prints nothing and uses up
        // none of the 60 entries.
        case Item::Feed: continue;
        }
        ++shownEntries;
    }
    if (skipped) s += "  ... " + std::to_string(skipped) + " more\n";
    if (truncated_) s += "  " + plural(truncated_, "command", "commands") + " cut short by the end of the job\n";
    if (unknown_) {
        s += "  " + plural(unknown_, "unknown command", "unknown commands") + ":";
        size_t listed = 0;
        for (const auto& kv : unknownNames_) {
            // Twelve names are listed with their counts; a thirteenth only adds the dots.
            if (++listed > 12) {
                s += " ...";
                break;
            }
            s += " " + kv.first + " (" + std::to_string(kv.second) + ")";
        }
        s += "\n";
    }
    if (looks_foreign())
        s += "  ! this job does not look like the command set this printer speaks: " + std::to_string(unknown_) +
             " of " + std::to_string(unknown_ + known_) +
             " commands are unknown; it may be written for another printer family\n";
    return s;
}

}  // namespace sim
