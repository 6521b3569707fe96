// GS ( k: the 2-D codes (PDF417, QR, MaxiCode, GS1 DataBar, composite
// symbols, Aztec, DataMatrix): their settings, data and printing.
#include "commands/command.h"

#include <string>

namespace sim {

// cn fn [parameters]: GS ( k.
void Decoder::code2d(const uint8_t* d, size_t len) {
    if (len < 2) return;
    const uint8_t cn = d[0], fn = d[1];
    // Settings and data live in one Code2D member per symbology, so what one command writes
    // through c is still there for the later one that prints it.
    Code2D* c = cn == 48   ? &pdf_
                : cn == 49 ? &qr_
                : cn == 50 ? &maxi_
                : cn == 51 ? &databar_
                : cn == 52 ? nullptr
                : cn == 53 ? &aztec_
                : cn == 54 ? &matrix_
                           : nullptr;
    if (cn == 52) {  // composite symbols: known, stored and printed as one, not drawn
        composite_.kind = Code2D::Composite;
        // The data starts one byte later here than for the other symbols, at d[4]. With no data
        // the text stored before stays.
        if (fn == 80 && len > 4) composite_.data.assign(reinterpret_cast<const char*>(d + 4), len - 4);
        c = &composite_;
    }
    if (!c) {
        // command() has already counted this one in known_. Taking it back keeps a command from
        // counting on both sides of the ratio in looks_foreign().
        --known_;
        unknown("GS ( k (symbol " + std::to_string(cn) + ")");
        return;
    }
    const uint8_t a = len > 2 ? d[2] : 0, b = len > 3 ? d[3] : 0;
    if (fn == 80) {
        // d[2] is skipped. A length of exactly 3 stores an empty string and so clears the earlier
        // data.
        if (len >= 3 && cn != 52) c->data.assign(reinterpret_cast<const char*>(d + 3), len - 3);
        return;
    }
    if (fn == 81) {
        // Text still waiting in line_ has to become an item first, or it would land after the
        // symbol. codes_ then gets a copy, so later settings leave this symbol as it was printed.
        print_line(false);
        codes_.push_back(*c);
        Item it = layout_item(Item::Code);
        it.index = int(codes_.size()) - 1;
        items_.push_back(it);
        return;
    }
    if (len < 3) return;
    switch (cn) {
    case 49:  // QR
        if (fn == 65) c->model = a;
        if (fn == 67 && a >= 1 && a <= 16) c->module = a;
        // Kept as 0..3, so a = 49 gives 1. A value out of range leaves the former setting, as in
        // the other range checks here.
        if (fn == 69 && a >= 48 && a <= 51) c->ecc = a - 48;
        break;
    case 48:  // PDF417
        if (fn == 65) c->columns = a;
        if (fn == 66) c->rows = a;
        if (fn == 67 && a >= 2 && a <= 8) c->module = a;
        if (fn == 68 && a >= 2 && a <= 8) c->rowHeight = a;
        if (fn == 69 && a == 48 && b >= 48 && b <= 56) c->ecc = b - 48;
        if (fn == 70) c->option = a & 1;
        break;
    case 50:  // MaxiCode
        if (fn == 65 && a >= 50 && a <= 54) c->model = a;
        break;
    case 51:  // GS1 DataBar 2-D
        if (fn == 67 && a >= 2 && a <= 8) c->module = a;
        break;
    case 53:  // Aztec
        if (fn == 66) c->option = a & 1;
        if (fn == 67) c->layers = a;
        if (fn == 68 && a >= 2 && a <= 16) c->module = a;
        if (fn == 69 && a >= 5 && a <= 95) c->ecc = a;
        break;
    case 54:  // DataMatrix
        if (fn == 66) {
            c->model = a & 1;
            c->layers = b;
            // This third parameter may be absent, and then counts as 0.
            c->option = len > 4 ? d[4] : 0;
        }
        if (fn == 67 && a >= 2 && a <= 16) c->module = a;
        break;
    default: break;
    }
}

}  // namespace sim
