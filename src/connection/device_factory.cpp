// The factory that makes transports from a connection state.
#include "posio/connection.h"

DeviceFactory& DeviceFactory::operator=(const DeviceFactory&) { return *this; }

Device* DeviceFactory::create(_t_CONFIG_STATE* state) {
    if (!state) return nullptr;
    Device* device = nullptr;
    switch (state->portType) {
    case PORT_NET:
        device = new ENetDevice(nullptr);
        break;
    case PORT_COM:
        device = new ComDevice(state->portName);
        break;
    case PORT_LPT:
        device = new LPTDevice(state->portName);
        break;
    case PORT_USB:
        device = new USBDevice(state->portName);
        break;
    case PORT_DRV:
        device = new PrinterDevice(state->portName);
        break;
    default:
        return nullptr;
    }
    if (device) device->SetConfigState(state);
    return device;
}

// Through the first slot: an MSVC host's own subclass has no g++ destructor
// entries, and for the library's classes and mingw hosts' subclasses the
// slot deletes as delete would.
void DeviceFactory::destory(Device* device) {
    if (device) device->deleting_destructor(1);
}
