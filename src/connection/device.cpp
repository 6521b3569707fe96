// The Device base class: its copies, its heap and MSVC's deleting destructor.
#include "link/boundary_heap.h"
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
