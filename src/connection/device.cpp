// Device base class and the factory that makes transports from a state.
#include "connection/handle.h"
#include "exports/boundary_heap.h"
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

// The shape of MSVC's deleting destructor, which MSVC hosts call through the
// first slot (see the header). An array (bit 1) comes from an MSVC host's
// new[]: the element count stands just before the first element, and the
// block came from operator new[] below, whose size gives the element size.
void* Device::deleting_destructor(unsigned int flags) {
    if (flags & 2) {
        std::size_t* cookie = reinterpret_cast<std::size_t*>(this) - 1;
        const std::size_t count = *cookie;
        const std::size_t size = count ? (posio::boundary_size(cookie) - sizeof *cookie) / count : 0;
        char* first = reinterpret_cast<char*>(this);
        for (std::size_t i = count; size && i-- > 0;)
            reinterpret_cast<Device*>(first + i * size)->~Device();
        if (flags & 1) operator delete[](cookie);
        return cookie;
    }
    // delete runs the deleting destructor of the object's own class, so a
    // mingw host's subclass is freed by its own operator delete.
    if (flags & 1)
        delete this;
    else
        this->~Device();
    return this;
}

void* Device::operator new(std::size_t size) noexcept { return posio::boundary_alloc(size); }
void Device::operator delete(void* block) noexcept { posio::boundary_free(block); }
void* Device::operator new[](std::size_t size) noexcept { return posio::boundary_alloc(size); }
void Device::operator delete[](void* block) noexcept { posio::boundary_free(block); }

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
