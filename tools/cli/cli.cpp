#include "cli.h"

#include <cstdio>
#include <cstdlib>

namespace cli {
namespace {

bool to_uint(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v > max) return false;
    *out = v;
    return true;
}

bool set_link(Args* a, Link l, const std::string& target, std::string* error) {
    if (a->link != Link::None) {
        *error = "choose one of --net, --com, --lpt, --printer, --usb, --usb-id";
        return false;
    }
    a->link = l;
    a->target = target;
    return true;
}

}  // namespace

std::string usage() {
    return "usage: posio <command> [options]\n"
           "  list                               USB printers, serial and parallel ports, local printers\n"
           "  search [--seconds N] [--local-ip A] find network printers (broadcast search)\n"
           "  send <link> [FILE|-]               send a file (or standard input) unchanged\n"
           "  image <link> FILE [--band N] [--no-cut] | image FILE --save OUT.bmp\n"
           "                                     print a BMP/PNG/JPEG as 1-bit raster\n"
           "  status <link>                      ask the printer for its state\n"
           "links: --net ADDRESS[:PORT]  --com NAME [--baud N | --settings 9600,n,8,1[,h|x]]\n"
           "       --lpt NAME  --printer NAME  --usb [PATH]  --usb-id VID:PID\n"
           "exit codes: 0 ok, 1 usage, 2 input file, 3 connect, 4 transfer, 5 printer problem, 6 nothing found\n";
}

bool parse_args(const std::vector<std::string>& v, Args* a, std::string* error) {
    *a = Args();
    if (v.empty()) {
        *error = "no command given";
        return false;
    }
    a->command = v[0];
    const bool known = a->command == "list" || a->command == "search" || a->command == "send" ||
                       a->command == "image" || a->command == "status";
    if (!known) {
        *error = "unknown command '" + a->command + "'";
        return false;
    }
    bool baudGiven = false;
    for (size_t i = 1; i < v.size(); ++i) {
        const std::string& o = v[i];
        auto value = [&](std::string* dst) {
            if (i + 1 >= v.size()) {
                *error = o + " needs a value";
                return false;
            }
            *dst = v[++i];
            return true;
        };
        std::string val;
        unsigned long n = 0;
        if (o == "--net") {
            if (!value(&val)) return false;
            std::string host = val;
            size_t colon = val.rfind(':');
            if (colon != std::string::npos) {
                host = val.substr(0, colon);
                if (!to_uint(val.substr(colon + 1), 65535, &n) || n == 0) {
                    *error = "bad port in '" + val + "'";
                    return false;
                }
                a->netPort = static_cast<unsigned short>(n);
            }
            if (!set_link(a, Link::Net, host, error)) return false;
        } else if (o == "--com" || o == "--lpt" || o == "--printer" || o == "--usb-id") {
            if (!value(&val)) return false;
            Link l = o == "--com" ? Link::Com : o == "--lpt" ? Link::Lpt : o == "--printer" ? Link::Printer : Link::UsbId;
            if (l == Link::UsbId) {
                unsigned long vid, pid;
                size_t colon = val.find(':');
                if (colon != 4 || val.size() != 9 ||
                    std::sscanf(val.c_str(), "%4lx:%4lx", &vid, &pid) != 2) {
                    *error = "--usb-id takes VID:PID as 4 hex digits each, such as 0416:5011";
                    return false;
                }
            }
            if (!set_link(a, l, val, error)) return false;
        } else if (o == "--usb") {
            // The path is optional: without one, the first supported printer.
            std::string path;
            if (i + 1 < v.size() && v[i + 1].rfind("--", 0) != 0 && v[i + 1].rfind("\\\\", 0) == 0) path = v[++i];
            if (!set_link(a, Link::Usb, path, error)) return false;
        } else if (o == "--baud") {
            if (!value(&val) || !to_uint(val, 4000000, &n) || n == 0) {
                if (error->empty()) *error = "bad baud rate '" + val + "'";
                return false;
            }
            a->baud = static_cast<unsigned>(n);
            baudGiven = true;
        } else if (o == "--settings") {
            if (!value(&a->settings)) return false;
            SerialSettings s;
            if (!parse_serial_settings(a->settings, &s)) {
                *error = "bad serial settings '" + a->settings + "' (expected e.g. 9600,n,8,1)";
                return false;
            }
        } else if (o == "--save") {
            if (!value(&a->save)) return false;
        } else if (o == "--local-ip") {
            if (!value(&a->localIp)) return false;
        } else if (o == "--seconds" || o == "--band") {
            if (!value(&val) || !to_uint(val, o == "--band" ? 255 : 3600, &n) || n == 0) {
                if (error->empty()) *error = "bad value for " + o;
                return false;
            }
            (o == "--band" ? a->bandRows : a->seconds) = static_cast<unsigned>(n);
        } else if (o == "--no-cut") {
            a->cut = false;
        } else if (o == "-" || o.rfind("--", 0) != 0) {
            if (!a->file.empty()) {
                *error = "more than one file given";
                return false;
            }
            a->file = o;
        } else {
            *error = "unknown option '" + o + "'";
            return false;
        }
    }
    if (baudGiven && !a->settings.empty()) {
        *error = "give --baud or --settings, not both";
        return false;
    }
    if ((baudGiven || !a->settings.empty()) && a->link != Link::Com) {
        *error = "--baud and --settings are for --com";
        return false;
    }
    const bool needsLink = a->command == "send" || a->command == "status" ||
                           (a->command == "image" && a->save.empty());
    if (needsLink && a->link == Link::None) {
        *error = a->command + " needs a link: --net, --com, --lpt, --printer, --usb or --usb-id";
        return false;
    }
    if (a->command == "image" && a->file.empty()) {
        *error = "image needs an image file";
        return false;
    }
    return true;
}

bool parse_serial_settings(const std::string& text, SerialSettings* out) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        f.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (f.size() < 4 || f.size() > 5) return false;
    SerialSettings s;
    unsigned long n;
    if (!to_uint(f[0], 4000000, &n) || n == 0) return false;
    s.baud = static_cast<unsigned>(n);
    static const char parities[] = "noems";
    if (f[1].size() != 1) return false;
    const char* p = nullptr;
    for (const char* c = parities; *c; ++c)
        if (*c == (f[1][0] | 0x20)) p = c;
    if (!p) return false;
    s.parity = static_cast<unsigned>(p - parities);
    if (!to_uint(f[2], 8, &n) || n < 5) return false;
    s.byteSize = static_cast<unsigned>(n);
    if (f[3] == "1") s.stopBits = 0;
    else if (f[3] == "1.5") s.stopBits = 1;
    else if (f[3] == "2") s.stopBits = 2;
    else return false;
    if (f.size() == 5) {
        if (f[4] == "n") s.flow = 0;
        else if (f[4] == "h") s.flow = 1;
        else if (f[4] == "x") s.flow = 2;
        else return false;
    }
    *out = s;
    return true;
}

std::string explain(int code) {
    struct Entry {
        int code;
        const char* text;
    };
    static const Entry table[] = {
        {3, "no connection is recorded: the connect step failed or was not made"},
        {256, "the serial ports cannot be listed: the system's port registry is unreadable"},
        {257, "the serial port cannot be opened: check its name (such as COM1) and that no other program holds it"},
        {258, "writing to the serial port failed or stalled: check the cable, the baud rate and flow control, and that the printer is on"},
        {259, "the serial printer did not answer in time: check the cable, the settings and that the printer is on"},
        {260, "the serial port refused the settings: check baud rate, data bits, parity and stop bits"},
        {261, "the serial device has no settings to apply: connect with --baud or --settings"},
        {262, "the serial port's current settings cannot be read"},
        {512, "the parallel ports cannot be listed"},
        {513, "the parallel port cannot be opened: check its name (such as LPT1) and that no other program holds it"},
        {514, "writing to the parallel port failed: check the cable and that the printer is on and has paper"},
        {515, "reading from the parallel port failed"},
        {769, "the network printer cannot be reached: check the address and port, that it is on, and that nothing blocks TCP to it"},
        {770, "sending to the network printer failed: the connection broke"},
        {771, "the network printer did not answer: it closed the connection or stayed silent for 15 s"},
        {1024, "no supported USB printer was found: check the cable, the power and the driver"},
        {1025, "the USB printer cannot be opened: check that it is plugged in and not held by another program"},
        {1026, "writing to the USB printer failed or stalled: check that it is on, has paper and its cover is shut"},
        {1027, "the USB printer did not answer in time"},
        {1028, "the USB printer took only part of the data"},
        {1280, "the local printers cannot be listed: check that the print spooler runs"},
        {1281, "the printer queue cannot be opened: check its exact name and your rights on it"},
        {1282, "the print spooler refused the data"},
        {1536, "the print spooler cannot start the job"},
        {1537, "the print spooler cannot start the page"},
        {1538, "the print spooler cannot end the page"},
        {1539, "the print spooler cannot end the job"},
        {1540, "the print spooler took only part of the data"},
    };
    for (const Entry& e : table)
        if (e.code == code) return e.text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "an unknown failure (code %d)", code);
    return buf;
}

std::vector<std::string> decode_status(const uint8_t s[4]) {
    std::vector<std::string> p;
    if (s[0] & 0x08) p.push_back("offline");
    if (s[0] & 0x04) p.push_back("cash drawer pin is high");
    if (s[1] & 0x04) p.push_back("cover open");
    if (s[1] & 0x08) p.push_back("paper being fed by the feed button");
    if (s[1] & 0x20) p.push_back("printing stopped: paper end");
    if (s[1] & 0x40) p.push_back("error");
    if (s[2] & 0x08) p.push_back("cutter error");
    if (s[2] & 0x20) p.push_back("unrecoverable error");
    if (s[2] & 0x40) p.push_back("automatically recoverable error");
    if (s[3] & 0x60) p.push_back("paper out");
    else if (s[3] & 0x0C) p.push_back("paper near end");
    return p;
}

std::string progress_bar(unsigned long long done, unsigned long long total, unsigned width) {
    if (total == 0) total = 1;
    if (done > total) done = total;
    const unsigned fill = static_cast<unsigned>(done * width / total);
    std::string bar = "[" + std::string(fill, '#') + std::string(width - fill, '.') + "]";
    char buf[96];
    std::snprintf(buf, sizeof buf, " %3u%%  %.1f of %.1f MiB", static_cast<unsigned>(done * 100 / total),
                  done / 1048576.0, total / 1048576.0);
    return bar + buf;
}

}  // namespace cli
