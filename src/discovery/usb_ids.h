// The USB vendor and product IDs of the supported printer models, and the
// path rules that test a device interface path against them. Pure: no
// Windows headers, so the rules build natively and run under sanitizers.
#pragma once

#include <cstddef>

#include "util/widths.h"

namespace posio {

// One supported model: "VID_xxxx" and "PID_xxxx", upper case.
struct UsbIdEntry {
    const wchar_t* vidString;
    const wchar_t* pidString;
};

constexpr std::size_t kUsbIdCount = 32;
extern const UsbIdEntry usbIdTable[kUsbIdCount];

// Every buffer that holds a device path has this many characters, so a path
// that can be kept has at most kPathBufferChars - 1.
constexpr std::size_t kPathBufferChars = kNameWidth;

// The upper-case copy of the path test: 'a'..'z' become 'A'..'Z', every
// other character (non-ASCII letters too) is copied as it is. Copies with
// the terminator into destination, which holds kPathBufferChars characters.
// A source of kPathBufferChars characters or more does not fit: destination
// then receives "" and the result is false.
bool wcharToUpper(const wchar_t* source, wchar_t* destination);

// 1 when the upper-case copy of path holds both strings of one table entry,
// anywhere and in either order; 0 otherwise, also for a null path or one too
// long for the path buffers.
int path_matches_table(const wchar_t* path);

// 1 when the upper-case copy of path holds both idA and idB.
int path_has_ids(const wchar_t* path, const wchar_t* idA, const wchar_t* idB);

// Characters of the buffers that format_usb_id fills ("PID_FFFFFFFF" and a
// terminator fit with room to spare).
constexpr std::size_t kUsbIdChars = 20;

// prefix followed by value as an unsigned 32-bit number in upper-case hex,
// zero-filled on the left to at least four digits ("%.4X"): PID_0001,
// PID_12345, VID_FFFFFFFF. out holds kUsbIdChars characters.
void format_usb_id(const wchar_t* prefix, unsigned int value, wchar_t* out);

}  // namespace posio
