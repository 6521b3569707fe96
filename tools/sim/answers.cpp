#include "answers.h"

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

bool prints(PrinterState s) { return s == PrinterState::Online || s == PrinterState::PaperNearEnd; }

StatusBytes status_for(PrinterState s) {
    // Bits 1 and 4 are always set; bit 3 of the printer byte is "offline",
    // and every offline state names its cause in the other bytes, or a
    // client that reads the cause would take the printer for ready.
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
    case PrinterState::Offline:
        // Offline without paper or cover trouble: an error that clears by
        // itself, as an overheated head gives.
        b.printer |= 0x08;
        b.offline |= 0x40;
        b.error |= 0x40;
        break;
    }
    return b;
}

std::vector<uint8_t> asb_for(PrinterState s) {
    // First byte xxx1xx00, the others 0xx0xxxx: that is how a client tells
    // the block's start from its other bytes.
    std::vector<uint8_t> b = {0x10, 0x00, 0x00, 0x00};
    switch (s) {
    case PrinterState::Online: break;
    case PrinterState::PaperNearEnd: b[2] = 0x03; break;
    case PrinterState::PaperOut:
        b[0] |= 0x08;
        b[2] = 0x03 | 0x0C;
        break;
    case PrinterState::CoverOpen: b[0] |= 0x08 | 0x20; break;
    case PrinterState::Offline:
        b[0] |= 0x08;
        b[1] = 0x40;
        break;
    }
    return b;
}

std::vector<uint8_t> named_status_answer(PrinterState s, uint8_t m) {
    if (m == 1) return asb_for(s);
    return {};
}

bool asb_changed(PrinterState from, PrinterState to, uint8_t enabled) {
    const std::vector<uint8_t> a = asb_for(from), b = asb_for(to);
    const struct {
        uint8_t bit;
        int byte;
        uint8_t mask;
    } items[] = {{0x01, 0, 0x04}, {0x02, 0, 0x08 | 0x20 | 0x40}, {0x04, 1, 0x6C}, {0x08, 2, 0x0F}};
    for (const auto& i : items)
        if ((enabled & i.bit) && ((a[i.byte] ^ b[i.byte]) & i.mask)) return true;
    return false;
}

uint8_t esc_v_answer(PrinterState s) {
    if (s == PrinterState::PaperOut) return 0x0F;
    if (s == PrinterState::PaperNearEnd) return 0x03;
    return 0x00;
}

std::vector<uint8_t> gs_r_answer(PrinterState s, uint8_t n) {
    switch (n) {
    case 1:
    case 49: return {esc_v_answer(s)};  // paper sensor: near-end bits 0-1, end bits 2-3
    case 2:
    case 50: return {0x00};             // drawer connector pin 3 low
    case 4:
    case 52: return {0x00};             // no ink to run out of
    default: return {};
    }
}

std::vector<uint8_t> gs_i_answer(uint8_t n) {
    auto text = [](const char* t) {
        std::vector<uint8_t> v = {0x5F};
        for (const char* p = t; *p; ++p) v.push_back(static_cast<uint8_t>(*p));
        v.push_back(0x00);
        return v;
    };
    switch (n) {
    case 1:
    case 49: return {0x20};  // model ID
    case 2:
    case 50: return {0x03};  // type ID: double-byte characters, autocutter
    case 3:
    case 51: return {0x10};  // ROM version ID
    case 65: return text("1.00");
    case 66: return text("posio");
    case 67: return text("posio-sim");
    case 68: return text("SIM00001");
    case 69: return text("ANK GB18030");
    default: return {};
    }
}

}  // namespace sim
