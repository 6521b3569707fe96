// Device base class and the factory that makes transports from a state.
#include <new>

#include "connection/handle.h"
#include "posio/connection.h"

Device::Device(const wchar_t* name)
    : portName(name), handle(INVALID_HANDLE_VALUE), config(nullptr) {}

// A copy never shares the OS handle: it starts closed (see the header).
Device::Device(const Device& other)
    : portName(other.portName), handle(INVALID_HANDLE_VALUE), config(other.config) {}

Device& Device::operator=(const Device& other) {
    if (this != &other) {
        portName = other.portName;
        config = other.config;
        // handle is left to the subclass, which closes its own port first.
    }
    return *this;
}

Device::~Device() {}

_t_CONFIG_STATE* Device::GetConfigState() const { return config; }

void Device::SetConfigState(_t_CONFIG_STATE* state) { config = state; }

namespace posio {

bool handle_is_open(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

HANDLE open_parallel(const wchar_t* name, bool overlapped) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | (overlapped ? FILE_FLAG_OVERLAPPED : 0), nullptr);
}

void close_handle(HANDLE* h) {
    if (handle_is_open(*h)) {
        CloseHandle(*h);
        *h = INVALID_HANDLE_VALUE;
    }
}

}  // namespace posio

DeviceFactory& DeviceFactory::operator=(const DeviceFactory&) { return *this; }

Device* DeviceFactory::create(_t_CONFIG_STATE* state) {
    if (!state) return nullptr;
    Device* device = nullptr;
    switch (state->portType) {
    case PORT_NET:
        device = new (std::nothrow) ENetDevice(nullptr);
        break;
    case PORT_COM:
        device = new (std::nothrow) ComDevice(state->portName);
        break;
    case PORT_LPT:
        device = new (std::nothrow) LPTDevice(state->portName);
        break;
    case PORT_USB:
        device = new (std::nothrow) USBDevice(state->portName);
        break;
    case PORT_DRV:
        device = new (std::nothrow) PrinterDevice(state->portName);
        break;
    default:
        return nullptr;
    }
    if (device) device->SetConfigState(state);
    return device;
}

void DeviceFactory::destory(Device* device) { delete device; }
