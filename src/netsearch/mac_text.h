// Text forms of MAC addresses and the choice of the host's own address.
// Pure: no Windows headers.
#pragma once

#include <cstddef>

#include "util/widths.h"
#include <vector>

extern "C" {
wchar_t* unsignedChar2WCHAR_10(unsigned char value, wchar_t* out);
wchar_t* exchangeMAC(const unsigned char* mac, wchar_t* out);
int IsMacAddrAllZero(const wchar_t* text);
}

namespace posio {
namespace net {

// The wide buffers that exchangeMAC and unsignedChar2WCHAR_10 append to.
constexpr std::size_t kMacTextChars = kNameWidth;

// One network adapter as GetLocalIp sees it.
struct Adapter {
    unsigned type;            // MIB_IF_TYPE_*; 6 is Ethernet
    const char* description;  // the adapter's description text
    const char* firstIp;      // its first IPv4 address as text
};
constexpr unsigned kEthernetType = 6;

// The index of the adapter whose address GetLocalIp reports, or -1 when no
// adapter qualifies: Ethernet adapters whose description holds neither
// "VMware" nor "Virtual"; the last one wins unless a qualifying adapter
// with the address "0.0.0.0" comes first, which ends the walk.
long choose_local_adapter(const std::vector<Adapter>& adapters);

}  // namespace net
}  // namespace posio
