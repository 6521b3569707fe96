#include "discovery/seams.h"

#include <winspool.h>

// The enumerator name is property 0x16 (13 would be the location).
static_assert(SPDRP_ENUMERATOR_NAME == 0x16, "enumerator name property");

namespace posio {

namespace {

bool platform_enumerator_name(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf, DWORD bytes) {
    return SetupDiGetDeviceRegistryPropertyW(set, dev, SPDRP_ENUMERATOR_NAME, nullptr, buf, bytes,
                                             nullptr) != FALSE;
}

}  // namespace

DiscoverySeams& discovery_seams() {
    // Made on first use, not at load: nothing of the library runs then.
    static DiscoverySeams seams = {platform_enumerator_name, EnumPrintersW};
    return seams;
}

}  // namespace posio
