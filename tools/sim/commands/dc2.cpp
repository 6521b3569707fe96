// DC2 commands: two settings of small thermal printers.
#include "commands/command.h"

namespace sim {

size_t Decoder::dc2(Command& c) {
    const uint8_t* p = c.p;
    const uint8_t op = p[1];
    // Two settings of small thermal printers: print density and a
    // self-test page.
    if (op == '#') return c.fixed(1) ? 3 : c.cut;
    if (op == 'T') return 2;
    --known_;
    unknown(command_name(p, 2));
    return 2;
}

}  // namespace sim
