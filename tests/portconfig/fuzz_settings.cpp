// Any text, read as 16-bit characters, through the settings-text parser and
// the port-name copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/port_name.h"
#include "portconfig/settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<wchar_t> text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    text.push_back(L'\0');

    const posio::SerialTextSettings s = posio::parse_serial_settings(text.data());
    bool comma = false;
    for (wchar_t c : text) comma = comma || c == L',';
    // Nothing is applied without a comma, and parity never without a baud rate.
    if (s.setBaud && !comma) std::abort();
    if (s.setParityCheck && !s.setBaud) std::abort();
    if (s.setParity && !(s.setParityCheck && s.parityCheck)) std::abort();
    if (s.setParity && (s.parity < 1 || s.parity > 4)) std::abort();

    wchar_t name[28];
    if (posio::copy_port_name(text.data(), name, 27)) {
        std::size_t n = 0;
        while (name[n] != L'\0') ++n;
        if (n > 27) std::abort();
    }
    return 0;
}
