// Barcodes and 2-D codes encoded by Debian's zint (libzint-dev).
#include <zint.h>

#include <memory>

#include "render.h"

namespace sim {
namespace {

using Symbol = std::unique_ptr<zint_symbol, void (*)(zint_symbol*)>;

// The returned pointer owns the zint symbol and frees it with ZBarcode_Delete. It is null when
// zint cannot create one, so both callers test it before touching a field.
Symbol make_symbol(int symbology) {
    Symbol s(ZBarcode_Create(), ZBarcode_Delete);
    if (s) {
        s->symbology = symbology;
        s->show_hrt = 1;
        s->input_mode = DATA_MODE;
    }
    return s;
}

// Runs zint on the data and unpacks its bit rows into one byte per module. Every failure sets why
// and returns before out is touched, so out changes only on success.
bool encode(zint_symbol* s, const std::string& data, Modules* out, std::string* why) {
    if (data.empty()) {
        *why = "no data";
        return false;
    }
    const int rc = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    // Codes below ZINT_ERROR are zint's warnings: a symbol was still built, so it is kept.
    if (rc >= ZINT_ERROR) {
        *why = s->errtxt[0] ? s->errtxt : "the data cannot be encoded";
        return false;
    }
    // These bounds keep the unpacking loop inside encoded_data: the widest row accepted, 1152
    // modules, ends at c = 1151, which is byte 143.
    if (s->rows <= 0 || s->width <= 0 || s->rows > 200 || s->width > 1152) {
        *why = "the symbol is too large";
        return false;
    }
    out->width = unsigned(s->width);
    out->rows = unsigned(s->rows);
    out->on.assign(size_t(out->rows) * out->width, 0);
    out->rowHeight.assign(out->rows, 1);
    // encoded_data holds 8 modules a byte, the first in bit 0.
    for (unsigned r = 0; r < out->rows; ++r) {
        // Column 10, for example, is read from byte 1, bit 2.
        for (unsigned c = 0; c < out->width; ++c)
            out->on[size_t(r) * out->width + c] = (s->encoded_data[r][c >> 3] >> (c & 7)) & 1;
        const float h = s->row_height[r];
        // Heights round to the nearest whole module, so 2.5 becomes 3. Anything under 1 becomes 1,
        // so no row vanishes.
        out->rowHeight[r] = h >= 1 ? unsigned(h + 0.5f) : 1;
    }
    out->text = reinterpret_cast<const char*>(s->text);
    return true;
}

class Zint : public SymbolEncoder {
public:
    bool barcode(const Barcode& b, Modules* out, std::string* why) const override {
        int type = 0, mode = DATA_MODE;
        std::string data = b.data;
        // Systems 0 to 6 and 65 to 71 are two numberings of the same symbologies: 4 and 69 both
        // give Code 39.
        switch (b.system) {
        case 0:
        case 65: type = BARCODE_UPCA; break;
        case 1:
        case 66: type = BARCODE_UPCE; break;
        case 2:
        case 67:
        case 3:
        // Both EAN lengths share this type because zint tells them apart by the number of digits.
        case 68: type = BARCODE_EANX; break;
        case 4:
        case 69:
            type = BARCODE_CODE39;
            // Start and stop characters are the printer's to add.
            if (data.size() >= 2 && data.front() == '*' && data.back() == '*') data = data.substr(1, data.size() - 2);
            break;
        case 5:
        case 70: type = BARCODE_C25INTER; break;
        case 6:
        case 71: type = BARCODE_CODABAR; break;
        case 72: type = BARCODE_CODE93; break;
        case 73:
            type = BARCODE_CODE128;
            // The code set switches must go first, or they would be encoded as data; zint then
            // picks the code sets itself.
            data = code128_text(data);
            break;
        case 74:
            type = BARCODE_GS1_128;
            // GS1PARENS_MODE lets application identifiers be written in round brackets, as in
            // (01).
            mode = GS1_MODE | GS1PARENS_MODE;
            break;
        case 75:
        case 76: type = BARCODE_DBAR_OMN; break;
        case 77: type = BARCODE_DBAR_LTD; break;
        case 78:
            type = BARCODE_DBAR_EXP;
            mode = GS1_MODE | GS1PARENS_MODE;
            break;
        case 79: type = BARCODE_CODE128; break;
        default: *why = "unknown barcode system"; return false;
        }
        Symbol s = make_symbol(type);
        if (!s) return false;
        s->input_mode = mode;
        if (!encode(s.get(), data, out, why)) return false;
        // A linear code is one row drawn to the barcode's height.
        if (out->rows > 1 && type != BARCODE_DBAR_EXP) {
            // Modules are stored row by row, so shrinking to one width keeps exactly the first
            // row: 3 rows of 100 modules go from 300 entries to 100.
            out->rows = 1;
            out->on.resize(out->width);
            out->rowHeight.resize(1);
        }
        return true;
    }

    bool code2d(const Code2D& c, Modules* out, std::string* why) const override {
        Symbol s = make_symbol(BARCODE_QRCODE);
        if (!s) return false;
        s->show_hrt = 0;
        switch (c.kind) {
        case Code2D::Qr:
            s->symbology = c.model == 51 ? BARCODE_MICROQR : BARCODE_QRCODE;
            // The level counts from 0 here and from 1 in zint, so 0 becomes 1.
            s->option_1 = int(c.ecc) + 1;
            break;
        case Code2D::Pdf417:
            s->symbology = c.option ? BARCODE_PDF417COMP : BARCODE_PDF417;
            // Levels 0 to 8 pass through; a larger value becomes -1, which leaves the choice to
            // zint. Likewise, a column count outside 1 to 30 leaves option_2 unset.
            s->option_1 = c.ecc <= 8 ? int(c.ecc) : -1;
            if (c.columns >= 1 && c.columns <= 30) s->option_2 = int(c.columns);
            break;
        case Code2D::MaxiCode:
            s->symbology = BARCODE_MAXICODE;
            // Modes 2 and 3 need a structured carrier message; the data
            // is then drawn in mode 4, as it would read.
            s->option_1 = c.model >= 52 && c.model <= 54 ? int(c.model) - 48 : 4;
            break;
        case Code2D::DataMatrix:
            s->symbology = BARCODE_DATAMATRIX;
            // Without this option zint may also choose a rectangular symbol.
            if (c.model == 0) s->option_3 = DM_SQUARE;
            break;
        case Code2D::Aztec:
            s->symbology = BARCODE_AZTEC;
            // Maps a percentage to zint's four levels, rounding up to the next step: 23 gives
            // level 2, 24 gives level 3.
            s->option_1 = c.ecc <= 10 ? 1 : c.ecc <= 23 ? 2 : c.ecc <= 36 ? 3 : 4;
            break;
        case Code2D::DataBar:
            s->symbology = BARCODE_DBAR_EXPSTK;
            s->input_mode = GS1_MODE | GS1PARENS_MODE;
            break;
        case Code2D::Composite: *why = "composite symbols are listed but not drawn"; return false;
        }
        if (!encode(s.get(), c.data, out, why)) return false;
        out->hexagonal = c.kind == Code2D::MaxiCode;
        return true;
    }
};

}  // namespace

const SymbolEncoder* symbol_encoder() {
    // Built on the first call and kept until the program ends, so callers must not delete it. It
    // has no fields, so one instance serves every caller.
    static const Zint zint;
    return &zint;
}

}  // namespace sim
