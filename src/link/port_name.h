// Text rules of the connect calls and the settings calls. Pure: no Windows
// headers.
#pragma once

#include <cstddef>

#include "util/widths.h"

namespace posio {

// Widths of the buffers that narrow names are widened into.
constexpr std::size_t kPortNameChars = 32;   // serial and parallel names
constexpr std::size_t kPathChars = kNameWidth;  // device paths and printer names
constexpr std::size_t kIpTextMax = 63;       // what PrinterEnetParamInfo.ipAddr holds

// Widens a name that a host gave as narrow text with "%hs" in the
// runtime's locale into buf of cap characters, cutting what does not fit.
// A NULL name gives an empty one. The Windows build only: the conversion is
// the C runtime's own, which the native build does not have.
void widen(const char* name, wchar_t* buf, std::size_t cap);

// Removes one trailing ':' in place; an empty name stays empty.
void strip_trailing_colon(wchar_t* name);

// Copies name without one final ':' into out (room for maxChars + 1
// characters). False, with out empty, when name is NULL or longer than
// maxChars without the colon: such a name is refused, not cut, since a cut
// name could open another port. name is read no further than that.
bool copy_port_name(const wchar_t* name, wchar_t* out, std::size_t maxChars);

// The same into a device's name buffer (31 characters).
inline bool copy_port_name(const wchar_t* name, wchar_t (&out)[kPortNameChars]) {
    return copy_port_name(name, out, kPortNameChars - 1);
}

// "\\.\" and name into out (cap characters, terminator included), cut to
// fit: the device-namespace path of a port, which is what makes ports
// above COM9 reachable.
void device_namespace_path(const wchar_t* name, wchar_t* out, std::size_t cap);

// True when text (NUL-terminated within max + 1 bytes) is at most max bytes.
bool fits(const char* text, std::size_t max);

// True for a name in the system's device namespace: \\?\ or \\.\ (either
// slash) and then a device, such as a device interface path
// (\\?\usb#vid_...#{guid}) or a named pipe (\\.\pipe\name). A plain or
// relative name is not, nor a drive path or volume (\\?\C:\x, \\.\C:) or a
// network path (\\?\UNC\server\share): a USB printer is never one of those,
// and writing to one would put a receipt into a file or onto a disk.
bool is_device_path(const wchar_t* path);

}  // namespace posio
