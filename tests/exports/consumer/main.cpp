// Links a plain export, an exported class and the exported state record.
#include <cstdio>

#include "posio/posio.h"

int main() {
    _t_CONFIG_STATE state = {};
    state.portType = PORT_LPT;
    Device* d = DeviceFactory::create(&state);
    const bool made = d && dynamic_cast<LPTDevice*>(d) && d->write(nullptr, 0) == RC_OK;
    DeviceFactory::destory(d);
    const bool sent = VARO_SendCmd(nullptr, 0) == RC_NO_DEVICE;  // nothing connected yet
    const bool none = g_configState.portType == PORT_NONE;
    std::printf("%s\n", made && sent && none ? "consumer ok" : "consumer FAILED");
    return made && sent && none ? 0 : 1;
}
