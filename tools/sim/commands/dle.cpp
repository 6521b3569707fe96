// DLE commands: the real-time requests (DLE EOT status, DLE ENQ, DLE DC4
// fn 7 for a named status) and the real-time drawer pulse (DLE DC4 fn 1).
#include "commands/command.h"

namespace sim {

size_t Decoder::dle(Command& c) {
    const uint8_t* p = c.p;
    const uint8_t op = p[1];
    if (op == 0x04) {  // DLE EOT n [a]
        if (!c.need(3)) return c.cut;
        const uint8_t k = p[2];
        if (k == 7 || k == 8) return c.need(4) ? 4 : c.cut;
        if (k >= 1 && k <= 4) ask(Request::RealTimeStatus, k);
        return 3;
    }
    if (op == 0x05) return c.fixed(1) ? 3 : c.cut;  // DLE ENQ n: a real-time request without an answer
    if (op == 0x14) {  // DLE DC4 fn ...
        if (!c.need(3)) return c.cut;
        const uint8_t fn = p[2];
        const size_t len = fn == 1 ? 5 : fn == 2 ? 5 : fn == 3 ? 8 : fn == 7 ? 4 : fn == 8 ? 10 : 3;
        if (!c.need(len)) return c.cut;
        if (fn == 1) {
            print_line(false);
            Item it = layout_item(Item::Pulse);
            it.pin = (p[3] & 1) ? 5 : 2;
            it.onMs = it.offMs = unsigned(p[4]) * 100;
            items_.push_back(it);
        }
        if (fn == 7) ask(Request::NamedStatus, p[3]);
        return len;
    }
    --known_;
    unknown(command_name(p, 2));
    return 2;
}

}  // namespace sim
