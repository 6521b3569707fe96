// The members that the five transports have in one form. Their class
// layouts, virtual tables and type descriptors are part of the interface
// (for GCC and MSVC hosts alike), so no base of their own can stand between
// Device and them; the form is written once here and stamped into each
// transport's file with POSIO_TRANSPORT_MEMBERS, or with
// POSIO_HANDLE_TRANSPORT_MEMBERS where closing is closing the handle.
#pragma once

#include "connection/handle.h"
#include "posio/connection.h"

namespace posio {

// What a new device or a copy holds beside Device's closed handle: nothing,
// but for the network transport's connection.
inline void start_closed(Device*) {}
inline void start_closed(ENetDevice* device) {
    device->connected = 0;
    device->sock = INVALID_SOCKET;
}

// Whether the port is open: the handle, but for the network transport.
inline int transport_is_open(const Device* device) { return handle_is_open(device->handle) ? 1 : 0; }
inline int transport_is_open(const ENetDevice* device) { return device->connected; }

}  // namespace posio

// A device and a copy start closed, so that each port is closed once, by the
// object that opened it; an assignment closes the target's own port before
// it takes the name and the state; destruction closes. close() is the
// transport's own.
#define POSIO_TRANSPORT_MEMBERS(Class)                                               \
    Class::Class(const wchar_t* name) : Device(name) { posio::start_closed(this); } \
    Class::Class(const Class& other) : Device(other) { posio::start_closed(this); } \
    Class& Class::operator=(const Class& other) {                                   \
        if (this != &other) {                                                       \
            close();                                                                \
            Device::operator=(other);                                               \
        }                                                                           \
        return *this;                                                               \
    }                                                                               \
    Class::~Class() { close(); }                                                    \
    int Class::isOpen() { return posio::transport_is_open(this); }

// The same with the close of a transport whose port is its handle alone.
#define POSIO_HANDLE_TRANSPORT_MEMBERS(Class) \
    POSIO_TRANSPORT_MEMBERS(Class)            \
    void Class::close() { posio::close_handle(&handle); }
