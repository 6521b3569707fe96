// posio list, and the USB links of send/status/image.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "posio/posio.h"

namespace cli {
namespace {

// Host lists come in code page 936; the terminal gets UTF-8.
std::string utf8_from_wide(const wchar_t* w) {
    // The length -1 makes the call convert the terminating NUL as well, so out can be read as a C
    // string. A failed conversion, such as text too long for out, returns 0 and gives an empty
    // string.
    char out[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

std::string utf8_from_cp936(const char* s) {
    wchar_t w[261];
    char bounded[261];
    // strncpy writes no NUL when s has 260 or more characters, so the last byte is set by hand.
    std::strncpy(bounded, s, 260);
    bounded[260] = '\0';
    char2wchar936(bounded, w);
    return utf8_from_wide(w);
}

// The names of a host list: NUL-separated in a zero-filled buffer.
std::vector<std::string> host_list(int (*fn)(char*, int*), int* rc) {
    std::vector<char> buf(2600 + 1, 0);  // 2600 is what the library fills at most
    int count = 0;
    *rc = fn(buf.data(), &count);
    std::vector<std::string> names;
    if (*rc != RC_OK) return names;
    // Each step passes one name and its NUL: with "LPT1", "LPT2" in the buffer, at goes 0, 5, 10.
    // The bound on at stops the walk even if count is too large, and the extra zero byte ends the
    // last strlen.
    size_t at = 0;
    for (int i = 0; i < count && at < 2600; ++i) {
        names.push_back(utf8_from_cp936(buf.data() + at));
        at += std::strlen(buf.data() + at) + 1;
    }
    return names;
}

// A code equal to empty_rc means an empty list, not an error, so it ends in "(none)".
void section(const char* title, const std::vector<std::string>& names, int rc, int empty_rc) {
    std::printf("%s:\n", title);
    if (rc != RC_OK && rc != empty_rc) std::printf("  (cannot be listed: code %d, %s)\n", rc, explain(rc).c_str());
    else if (names.empty()) std::printf("  (none)\n");
    for (const auto& n : names) std::printf("  %s\n", n.c_str());
}

}  // namespace

int connect_usb(const Args& a) {
    if (a.link == Link::UsbId) {
        // The text is hexadecimal, vendor first: "1234:abcd" gives vid 0x1234 and pid 0xABCD. The
        // call takes them the other way round, product first.
        unsigned vid = 0, pid = 0;
        std::sscanf(a.target.c_str(), "%4x:%4x", &vid, &pid);
        return VARO_UsbConnectWithPidVid(static_cast<int>(pid), static_cast<int>(vid));
    }
    return VARO_UsbConnect(a.target.empty() ? nullptr : a.target.c_str());
}

// A list that fails adds nothing to found and does not stop the later ones; kNothing is returned
// only when all sections came out empty.
int cmd_list(const Args&) {
    int rc = 0, found = 0;
    auto usb = host_list(getUsbPrinters, &rc);
    section("USB printers", usb, rc, RC_USB_LIST);
    found += static_cast<int>(usb.size());

    std::printf("Serial ports:\n");
    SSerInfo* ports = nullptr;
    if (EnumPortsWdm(&ports) && ports) {
        for (SSerInfo* p = ports; p; p = p->pNext, ++found)
            std::printf("  %-8s %s%s\n", utf8_from_wide(p->szPortName).c_str(),
                        utf8_from_wide(p->szFriendlyName).c_str(), p->bUsb ? "  [USB]" : "");
        ReleaseSSerInfo(ports);
    } else {
        // Without device interfaces, the system's serial port map still names them.
        SSerInfo* reg = nullptr;
        EnumSerialsFromReg(&reg);
        if (!reg) std::printf("  (none)\n");
        for (SSerInfo* p = reg; p; p = p->pNext, ++found)
            std::printf("  %s\n", utf8_from_wide(p->szPortName).c_str());
        ReleaseSSerInfo(reg);
    }

    auto lpt = host_list(getParallelPorts, &rc);
    section("Parallel ports", lpt, rc, RC_LPT_LIST);
    found += static_cast<int>(lpt.size());
    auto printers = host_list(getLocalPrinters, &rc);
    section("Local printers", printers, rc, RC_DRV_LIST);
    found += static_cast<int>(printers.size());
    return found ? kOk : kNothing;
}

}  // namespace cli
