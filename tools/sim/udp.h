// The network face of the simulator: answers searches, verified scans and
// configuration requests the way a printer's network firmware does.
#pragma once

#include <string>

namespace sim {

struct UdpOptions {
    unsigned short searchPort = 1460;   // where searches arrive
    unsigned short requestPort = 1461;  // where scan and configuration requests arrive
    std::string bind = "0.0.0.0";       // local address the responders bind to
    std::string reportIp;               // the address the printer reports; default: bind
    unsigned char mac[6] = {0x00, 0x1a, 0xab, 0x00, 0x00, 0x01};
};

// Starts both responders on a thread of their own; false if a port cannot
// be bound.
bool start_udp(const UdpOptions& o);

}  // namespace sim
