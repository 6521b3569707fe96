// Rules on port names. Pure: no Windows headers.
#pragma once

#include <cstddef>

#include "util/widths.h"

namespace posio {

// Characters of the string fields of SSerInfo.
constexpr std::size_t kSerInfoChars = kNameWidth;

// The rule of isCOM and isLPT: the first three characters equal prefix
// (three letters, upper case) ignoring ASCII case, and the last character
// is a colon. What lies between is not examined. 0 for null or "".
int has_port_prefix_and_colon(const wchar_t* name, const wchar_t* prefix);

// The port name within a device's friendly name: from the second "COM"
// when there is one, else from the first (a lowercase "com" serves only
// when there is no "COM"), the three letters and the decimal digits right
// after them. "Communications Port (COM1)" gives COM1, "(COM3->COM4)"
// gives COM4, "(COM)" gives COM. Written with its terminator into out
// (kSerInfoChars characters); false and "" when there is no such name.
bool port_name_from_friendly_name(const wchar_t* friendlyName, wchar_t* out);

// Copies src with its terminator into dst of cap characters, cutting what
// does not fit. Returns the length copied.
std::size_t copy_bounded(wchar_t* dst, std::size_t cap, const wchar_t* src);

}  // namespace posio
