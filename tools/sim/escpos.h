// Decoding of the command stream a receipt printer receives into what it
// would print (text lines with their styles, pictures, barcodes, 2-D codes,
// cuts, drawer pulses) and the requests it must answer. Every command is
// taken by its documented length, so parameters and data never show up as
// text, and commands it does not know are counted and named instead.
// Pure: no Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "answers.h"

namespace sim {

// A picture, in rows MSB first, 1 = dot: widthBytes * 8 dots wide. scaleX
// and scaleY are the dot sizes the command asked for.
struct Raster {
    unsigned widthBytes = 0, height = 0, mode = 0;
    std::vector<uint8_t> bits;
    unsigned scaleX = 1, scaleY = 1;
    const char* kind = "raster";  // which command drew it
    bool complete() const { return bits.size() >= size_t(widthBytes) * height; }
};

struct Style {
    uint8_t font = 0;               // 0 font A (12 x 24), 1 font B (9 x 17)
    uint8_t width = 1, height = 1;  // multipliers, 1..8
    uint8_t underline = 0;          // dots, 0..2
    bool bold = false, reverse = false, upsideDown = false;
    bool operator==(const Style& o) const {
        return font == o.font && width == o.width && height == o.height && underline == o.underline &&
               bold == o.bold && reverse == o.reverse && upsideDown == o.upsideDown;
    }
};

// One character of a line (wide: a double-byte character, two cells), or,
// with image >= 0, a column picture of ESC * placed in the line.
struct Piece {
    uint32_t cp = ' ';
    Style style;
    bool wide = false;
    int image = -1;
};

struct Barcode {
    uint8_t system = 0;  // m of GS k
    std::string data;
    unsigned height = 162, module = 3;
    uint8_t hri = 0, hriFont = 0;  // HRI: 0 none, 1 above, 2 below, 3 both
};

struct Code2D {
    enum Kind { Pdf417, Qr, MaxiCode, DataBar, Composite, Aztec, DataMatrix } kind = Qr;
    std::string data;
    unsigned module = 3;     // dots per module (PDF417: module width)
    unsigned ecc = 0;        // QR: 48..51 (L, M, Q, H); PDF417: level 0..8; Aztec: percent
    unsigned columns = 0, rows = 0, rowHeight = 3;  // PDF417 (0 = automatic)
    unsigned model = 50;     // QR model; MaxiCode mode; DataMatrix 0 square, 1 rectangle
    unsigned layers = 0;     // Aztec layers (0 = automatic); DataMatrix columns
    unsigned option = 0;     // PDF417 1 = truncated; Aztec 1 = compact; DataMatrix rows
};

// One thing the printer does, in order.
struct Item {
    enum Type { Line, Feed, Image, Bar, Code, Cut, Pulse } type = Line;
    std::vector<Piece> pieces;  // Line
    uint8_t align = 0;          // Line, Image, Bar, Code: 0 left, 1 centre, 2 right
    unsigned leftMargin = 0, printWidth = 0;  // dots; 0 width = to the paper's edge
    unsigned spacing = 30;      // Line: dots the paper moves after it; Feed: dots
    unsigned charSpacing = 0;   // Line: dots after each character
    int index = -1;             // Image: images(); Bar: barcodes(); Code: codes()
    bool partial = false;       // Cut
    uint8_t pin = 0;            // Pulse: drawer connector pin 2 or 5
    unsigned onMs = 0, offMs = 0;
};

// What a request asks for; the simulator answers it from its state.
struct Request {
    // RealTimeStatus (DLE EOT n) and NamedStatus (DLE DC4 fn 7, the
    // real-time request for the status that n names) are real-time: a
    // printer answers them as they arrive (see intake.h).
    enum Kind {
        RealTimeStatus, TransmitStatus, PrinterId, AutoStatusBack, PaperSensor, DrawerSensor, ProcessId, NamedStatus
    };
    bool real_time() const { return kind == RealTimeStatus || kind == NamedStatus; }
    Kind kind;
    uint8_t n = 0;
    std::vector<uint8_t> echo;  // ProcessId: the four bytes to send back
};

// Feeds bytes as they arrive (in any split) and keeps what the job printed.
// Raster bands of one width that follow each other directly are one
// picture, and are kept as one image.
class Decoder {
public:
    Decoder() { reset(); }
    // Called as soon as the request's last byte arrives.
    std::function<void(const Request&)> on_request;

    void feed(const uint8_t* data, size_t n);
    void finish();  // ends a pending line and a command cut short

    const std::vector<Item>& items() const { return items_; }
    const std::vector<Raster>& images() const { return images_; }
    const std::vector<Barcode>& barcodes() const { return barcodes_; }
    const std::vector<Code2D>& codes() const { return codes_; }
    std::vector<std::string> lines() const;  // text of every printed line, UTF-8
    unsigned cuts() const { return cuts_; }
    unsigned resets() const { return resets_; }
    unsigned status_requests() const { return requests_; }
    unsigned known() const { return known_; }
    unsigned unknown() const { return unknown_; }
    const std::map<std::string, unsigned>& unknown_names() const { return unknownNames_; }
    unsigned truncated() const { return truncated_; }
    // Whether the job holds anything that prints or moves (not just
    // settings and requests).
    bool prints() const { return !items_.empty(); }
    // Most commands unknown, or sequences this command set never uses: a
    // job written for another printer family.
    bool looks_foreign() const;
    // A human summary: text lines with their styles, pictures, codes with
    // their data, cuts, pulses, unknown commands.
    std::string summary() const;

private:
    size_t parse(const uint8_t* p, size_t n, bool final);
    size_t command(const uint8_t* p, size_t n, bool final);
    // The commands of each lead byte, one file each (commands/).
    struct Command;
    size_t dc2(Command& c);
    size_t dle(Command& c);
    size_t esc(Command& c);
    size_t fs(Command& c);
    size_t gs(Command& c);
    size_t text(const uint8_t* p, size_t n, bool final);
    void char_in(uint32_t cp, bool wide);
    void print_line(bool always);
    void add_image(Raster r, bool join);
    void gs_paren(uint8_t fn, const uint8_t* d, size_t len);
    void graphics(const uint8_t* d, size_t len, size_t declared);
    void code2d(const uint8_t* d, size_t len);
    void ask(Request::Kind k, uint8_t n);
    void unknown(const std::string& name);
    void reset();
    Item layout_item(Item::Type t) const;

    std::vector<uint8_t> pending_;
    size_t want_ = 0;  // bytes the pending command needs in all, once known

    // Settings, as ESC @ leaves them.
    Style style_;
    uint8_t align_ = 0, codeTable_ = 0, intl_ = 0;
    unsigned lineSpacing_ = 30, leftMargin_ = 0, printWidth_ = 0, charSpacing_ = 0;
    bool doubleByte_ = false, utf8_ = false;
    uint8_t lead_ = 0;  // first byte of a double-byte character
    std::vector<uint8_t> utf8Bytes_;
    Barcode bar_;
    Code2D qr_, pdf_, maxi_, matrix_, aztec_, databar_, composite_;
    Raster graphicsBuffer_, downloaded_;
    bool haveGraphics_ = false, haveDownloaded_ = false;
    std::map<unsigned, Raster> nvGraphics_, dlGraphics_;
    std::vector<Raster> nvBitImages_;

    std::vector<Piece> line_;
    bool lastWasRaster_ = false;  // nothing but a raster band since the last band
    bool rasterBefore_ = false;   // lastWasRaster_ as the current command found it
    std::vector<Item> items_;
    std::vector<Raster> images_;
    std::vector<Barcode> barcodes_;
    std::vector<Code2D> codes_;
    unsigned cuts_ = 0, resets_ = 0, requests_ = 0, known_ = 0, unknown_ = 0, truncated_ = 0;
    unsigned foreignMarks_ = 0;
    std::map<std::string, unsigned> unknownNames_;
};

// A 1-bit BMP of an image (palette: 0 white, 1 black), bottom-up rows.
std::vector<uint8_t> raster_to_bmp(const Raster& r);

// UTF-8 of a code point.
void append_utf8(std::string* s, uint32_t cp);

// The character of byte b (>= 0x20) in code table t with international
// set i, as ESC t and ESC R select them.
uint32_t decode_byte(uint8_t b, uint8_t table, uint8_t intl);

// The name of a barcode system (m of GS k) and of a 2-D code kind.
const char* barcode_name(uint8_t system);
const char* code2d_name(Code2D::Kind k);

}  // namespace sim
