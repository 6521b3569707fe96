/*
 * Turns command-line words into a checked set of options, and turns the library's codes, statuses
 * and search results back into text, JSON and exit codes; between the two it builds raster print
 * data. Nothing here opens a device, reads a file or prints: functions take plain values and
 * return strings, byte vectors or flags. parse_args is the way in: it leans on to_uint for number
 * ranges, set_link for the single link and parse_serial_settings for the port string, and reports
 * the first problem through its error string. On the way out, status_problems is the shared
 * judgement of a status, from which status_summary and then job_outcome build their sentences. The
 * only state kept between calls is constant tables, so the calls depend on each other only through
 * the values passed.
 */
#include "cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posio/result.h"

namespace cli {
namespace {

// Accepts plain decimal digits only and leaves *out untouched on failure. It checks the upper
// bound alone, so callers test for zero or another minimum themselves.
bool to_uint(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty() || s.size() > 10) return false;
    // strtoul by itself would take leading spaces, a sign, and digits followed by other text; this
    // loop rules those out, so "-1" or "96x" fails instead of turning into some number.
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // Ten digits can still exceed a 32-bit unsigned long. strtoul then returns ULONG_MAX, which
    // the comparison below rejects for the limits used in this file, the largest being 4000000.
    unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v > max) return false;
    *out = v;
    return true;
}

// Records the link and its target together, at most once per command line. A second link option
// fails even when it repeats the first one, and the link already stored stays as it was.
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

// The exit codes listed at the end are a promise to scripts: 7 to 10 describe what job_exit
// returns for a confirmed send, so text and mapping have to change together.
std::string usage() {
    return "usage: posio <command> [options]      (posio <command> --help for its options)\n"
           "  list                               USB printers, serial and parallel ports, local printers\n"
           "  search [--seconds N] [--json]      find network printers (broadcast search)\n"
           "  send <link> [FILE|-] [--confirm]   send a file (or standard input) unchanged;\n"
           "                                     --confirm finds out whether it printed\n"
           "  image <link> FILE | image FILE --save OUT.bmp\n"
           "                                     print a BMP/PNG/JPEG as 1-bit raster, or save it\n"
           "  status <link>                      the printer's (or queue's) decoded status\n"
           "  preview JOB.bin -o OUT.png         draw a saved job as the printer would print it\n"
           "links: --net ADDRESS[:PORT]  --com NAME [--baud N | --settings 9600,n,8,1[,h|x]]\n"
           "       --lpt NAME  --printer NAME  --usb [PATH]  --usb-id VID:PID\n"
           "posio --version shows the versions of posio and posio.dll, and which kind\n"
           "(32- or 64-bit) of posio.dll this posio loads.\n"
           "exit codes: 0 ok, 1 usage, 2 input or output file, 3 connect, 4 transfer,\n"
           "            5 printer problem (paper near end is a warning: 0), 6 nothing found;\n"
           "            send --confirm: 7 not confirmed, 8 not sent, 9 stopped, 10 no answer\n";
}

namespace {
// Shared tail of the help for send, image and status, the commands that can take a link. The
// ranges quoted here repeat the limits enforced in parse_args and parse_serial_settings and must
// follow them.
const char kLinks[] =
    "links (one of):\n"
    "  --net ADDRESS[:PORT]     TCP, port 1 to 65535 (default 9100); a host name is resolved to IPv4\n"
    "  --com NAME               serial port such as COM3, with --baud N (1 to 4000000, default 9600)\n"
    "                           or --settings BAUD,PARITY(n/o/e/m/s),BITS(5-8),STOP(1/1.5/2)[,FLOW(n/h/x)]\n"
    "  --lpt NAME               parallel port such as LPT1\n"
    "  --printer NAME           a printer queue of the spooler (its own state, no printer answers)\n"
    "  --usb [PATH]             a USB printer's device path; without one, the first found\n"
    "  --usb-id VID:PID         the USB printer with these IDs, 4 hex digits each\n";
}  // namespace

// Gives the empty string for a command it does not know. The names compared here are the same six
// that parse_args accepts, so a new command needs an entry in both. Where kLinks is appended it is
// wrapped in std::string, because two character arrays cannot be joined with +.
std::string command_help(const std::string& c) {
    if (c == "list")
        return "usage: posio list\n"
               "Lists USB printers, serial and parallel ports and local printer queues.\n"
               "Exit 0 when anything is found, 6 when nothing is.\n";
    if (c == "search")
        return "usage: posio search [--seconds N] [--local-ip ADDRESS] [--json]\n"
               "Sends a broadcast search, a verified scan and a configuration request from\n"
               "ADDRESS (default: this machine's address) and lists what answers within N\n"
               "seconds (1 to 3600, default 3). The table (or, with --json, a JSON array) goes\n"
               "to standard output; the library's diagnostic lines go to standard error.\n"
               "Exit 0 when a printer answered, 6 when none did, 3 when nothing could be sent.\n";
    if (c == "send")
        return "usage: posio send <link> [FILE|-] [--confirm [--no-check] [--timeout MS]]\n"
               "Sends the file (or standard input) to the printer unchanged. Large files show a\n"
               "progress bar on a terminal, and a line per tenth otherwise.\n"
               "--confirm finds out what became of the job, within MS milliseconds in all (1 to\n"
               "3600000, default 30000): it reads the status first and sends nothing to a\n"
               "printer that cannot print (--no-check sends anyway), sends the job, then asks\n"
               "for a process-ID answer, which the printer gives once it has printed all\n"
               "before it (a printer queue: the job left the queue without an error). It\n"
               "prints the outcome and exits with its code:\n"
               "   0  printed, confirmed by the printer (or the queue)\n"
               "   7  sent, not confirmed: the printer gave only its status\n"
               "   8  not sent: paper out, cover open, offline or an error\n"
               "   9  stopped during the job: paper out or cover open\n"
               "  10  sent, and nothing answered within the bound\n"
               "   4  the link failed during the job; 3 connect, 2 input file, 1 usage\n"
               "Without --confirm: exit 0 once the bytes were sent, 3 connect, 4 transfer.\n" +
               std::string(kLinks);
    if (c == "image")
        return "usage: posio image <link> FILE [--band N] [--no-cut]\n"
               "       posio image FILE --save OUT.bmp\n"
               "Dithers a BMP, PNG or JPEG file to dots (at most 576 across) with the library\n"
               "and prints it as raster bands of N rows (1 to 255, default 24), then cuts;\n"
               "or saves the dots as a 1-bit BMP file (exit 2 when nothing was written).\n" +
               std::string(kLinks);
    if (c == "status")
        return "usage: posio status <link> [--timeout MS]\n"
               "Shows the decoded status: the printer's answers to DLE EOT 1 to 4 (or a\n"
               "printer queue's own state, or what a parallel port's read path gives), each\n"
               "part yes, no or \"not answered\", within MS milliseconds (1 to 3600000,\n"
               "default 2000). Exit 0 when ready (paper near end is a warning on standard\n"
               "error, exit 0), 5 when the printer or queue reports a problem, 3 when it\n"
               "cannot be reached, 4 when it answers nothing or the link fails.\n" +
               std::string(kLinks);
    if (c == "preview")
        return "usage: posio preview JOB.bin -o OUT.png [--paper DOTS]\n"
               "Draws a saved job (such as posio-sim's job-0001.bin) as the printer would\n"
               "print it, on paper DOTS wide (64 to 2048, default 576: 80 mm paper), and\n"
               "prints what the job holds. Needs no printer.\n";
    return "";
}

// Works in two passes: the loop reads each option and checks its own value, then the tests after
// it check combinations, which must wait because options may come in any order. On false, *a may
// be partly filled. The error string has to be empty on entry, since some branches write their
// message only when it is still empty.
bool parse_args(const std::vector<std::string>& v, Args* a, std::string* error) {
    *a = Args();
    if (v.empty()) {
        *error = "no command given";
        return false;
    }
    a->command = v[0];
    const bool known = a->command == "list" || a->command == "search" || a->command == "send" ||
                       a->command == "image" || a->command == "status" || a->command == "preview";
    if (!known) {
        *error = "unknown command '" + a->command + "'";
        return false;
    }
    // Remembers that the option appeared, whatever its value, so --baud 9600 counts as given even
    // though it equals the documented default.
    bool baudGiven = false;
    for (size_t i = 1; i < v.size(); ++i) {
        // This reference stays bound to the option's own element when value() moves i forward, so
        // messages built afterwards still name the option and not its value.
        const std::string& o = v[i];
        // Takes the next word as the option's value and advances the loop index, so the loop does
        // not read that word again as an option. Any word is accepted, even one that starts with
        // dashes. At the end of the list it writes the error itself.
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
        // Help ends parsing at once, before the combination checks, so "send --help" succeeds
        // without a link. When help is set, the other fields hold only what came before it. An
        // error in an earlier option still wins.
        if (o == "--help" || o == "-h") {
            a->help = true;
            return true;
        } else if (o == "--net") {
            if (!value(&val)) return false;
            std::string host = val, port;
            // Brackets separate the colons of an IPv6 address from the one before the port:
            // "[fe80::1]:9100" gives host "fe80::1" and port "9100". After the closing bracket
            // only a colon or the end of the text is accepted.
            if (!val.empty() && val[0] == '[') {  // [IPv6]:port
                const size_t close = val.find(']');
                if (close == std::string::npos) {
                    *error = "bad address '" + val + "' (expected [IPv6]:PORT)";
                    return false;
                }
                host = val.substr(1, close - 1);
                a->ipv6 = true;
                if (close + 1 < val.size()) {
                    if (val[close + 1] != ':') {
                        *error = "bad address '" + val + "' (expected [IPv6]:PORT)";
                        return false;
                    }
                    port = val.substr(close + 2);
                    // An empty port would look like no port at all further down and silently keep
                    // the default. The dash is a marker that to_uint refuses, so a trailing colon
                    // is reported as a bad port.
                    if (port.empty()) port = "-";
                }
            } else if (std::count(val.begin(), val.end(), ':') > 1) {
                a->ipv6 = true;  // a bare IPv6 address has no port
            } else if (val.find(':') != std::string::npos) {
                // Exactly one colon remains possible here, so it separates host and port:
                // "printer:9101" gives "printer" and 9101.
                host = val.substr(0, val.find(':'));
                port = val.substr(val.find(':') + 1);
                if (port.empty()) port = "-";
            }
            if (!port.empty()) {
                if (!to_uint(port, 65535, &n) || n == 0) {
                    *error = "bad port in '" + val + "' (1 to 65535)";
                    return false;
                }
                // The range check above makes this narrowing lossless. When no port was written,
                // netPort keeps the value it got from Args().
                a->netPort = static_cast<unsigned short>(n);
            }
            if (host.empty()) {
                *error = "--net needs an address, such as 192.168.1.50:9100";
                return false;
            }
            if (!set_link(a, Link::Net, host, error)) return false;
        } else if (o == "--com" || o == "--lpt" || o == "--printer" || o == "--usb-id") {
            if (!value(&val)) return false;
            Link l = o == "--com" ? Link::Com : o == "--lpt" ? Link::Lpt : o == "--printer" ? Link::Printer : Link::UsbId;
            if (l == Link::UsbId) {
                // The two numbers serve only the format check; the link target keeps the text as
                // typed. A colon at index 4 and a length of 9 fix the shape, as in 0416:5011.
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
            // The next word is taken as a path only if it starts with two backslashes, as Windows
            // device paths do. In "send --usb job.bin" the word job.bin therefore stays in the
            // list and becomes the file on the next turn. An empty path stands for the first
            // printer found.
            if (i + 1 < v.size() && v[i + 1].rfind("--", 0) != 0 && v[i + 1].rfind("\\\\", 0) == 0) path = v[++i];
            if (!set_link(a, Link::Usb, path, error)) return false;
        } else if (o == "--baud") {
            if (!value(&val) || !to_uint(val, 4000000, &n) || n == 0) {
                // When value() failed it has already written "needs a value"; this test keeps that
                // message from being replaced by a complaint about an empty number.
                if (error->empty()) *error = "bad baud rate '" + val + "' (1 to 4000000)";
                return false;
            }
            a->baud = static_cast<unsigned>(n);
            baudGiven = true;
        } else if (o == "--settings") {
            if (!value(&a->settings)) return false;
            // Parsed only to reject bad text early, while the error can still name it. The result
            // is dropped, and Args carries the original string.
            SerialSettings s;
            if (!parse_serial_settings(a->settings, &s)) {
                *error = "bad serial settings '" + a->settings + "' (expected e.g. 9600,n,8,1)";
                return false;
            }
        } else if (o == "--save") {
            if (!value(&a->save)) return false;
        } else if (o == "--local-ip") {
            if (!value(&a->localIp)) return false;
        } else if (o == "--seconds" || o == "--band" || o == "--paper") {
            // One branch serves three options with different bounds: --paper 64 to 2048, --band 1
            // to 255, --seconds 1 to 3600. The same choice selects the field assigned below, so a
            // fourth option needs a case in both places.
            const unsigned long lo = o == "--paper" ? 64 : 1, hi = o == "--band" ? 255 : o == "--paper" ? 2048 : 3600;
            if (!value(&val) || !to_uint(val, hi, &n) || n < lo) {
                if (error->empty())
                    *error = "bad value for " + o + " '" + val + "' (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
                return false;
            }
            (o == "--band" ? a->bandRows : o == "--paper" ? a->paper : a->seconds) = static_cast<unsigned>(n);
        } else if (o == "-o" || o == "--output") {
            if (!value(&a->output)) return false;
        } else if (o == "--timeout") {
            if (!value(&val) || !to_uint(val, 3600000, &n) || n == 0) {
                if (error->empty()) *error = "bad value for --timeout '" + val + "' (1 to 3600000 ms)";
                return false;
            }
            a->timeoutMs = static_cast<unsigned>(n);
        } else if (o == "--confirm") {
            a->confirm = true;
        } else if (o == "--no-check") {
            a->check = false;
        } else if (o == "--json") {
            a->json = true;
        } else if (o == "--no-cut") {
            a->cut = false;
        } else if (o == "-" || o.rfind("--", 0) != 0) {
            // Reached by a lone "-" and by words without two leading dashes that no earlier branch
            // took. Only one is allowed per command line, so a second word is an error and does
            // not replace the first.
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
    // Runs after the whole line is read, so --baud may stand before --com. Without a --com link
    // these values would have no effect, and the user is told so.
    if ((baudGiven || !a->settings.empty()) && a->link != Link::Com) {
        *error = "--baud and --settings are for --com";
        return false;
    }
    // image needs a printer only when it prints; with --save it writes a file, so the link may be
    // left out.
    const bool needsLink = a->command == "send" || a->command == "status" ||
                           (a->command == "image" && a->save.empty());
    if (needsLink && a->link == Link::None) {
        *error = a->command + " needs a link: --net, --com, --lpt, --printer, --usb or --usb-id";
        return false;
    }
    if ((a->confirm || !a->check) && a->command != "send") {
        *error = "--confirm and --no-check are for send";
        return false;
    }
    // The status check before a job belongs to --confirm, so switching it off alone would mean
    // nothing. The test above has already limited both options to send.
    if (!a->check && !a->confirm) {
        *error = "--no-check goes with --confirm";
        return false;
    }
    // Zero means the option was not given, which is unambiguous because the option itself refuses
    // 0.
    if (a->timeoutMs && !(a->command == "status" || (a->command == "send" && a->confirm))) {
        *error = "--timeout is for status and send --confirm";
        return false;
    }
    if (a->command == "image" && a->file.empty()) {
        *error = "image needs an image file";
        return false;
    }
    if (a->command == "preview") {
        if (a->link != Link::None) {
            *error = "preview needs no printer: give the job file and -o OUT.png";
            return false;
        }
        // Unlike send, preview cannot take its job from standard input, so "-" counts as a missing
        // file here. For the other commands the branch below refuses -o instead.
        if (a->file.empty() || a->file == "-" || a->output.empty()) {
            *error = "preview needs a job file and -o OUT.png";
            return false;
        }
    } else if (!a->output.empty()) {
        *error = "-o is for preview";
        return false;
    }
    return true;
}

// Expects BAUD,PARITY,BITS,STOP with an optional FLOW. "9600,E,8,1.5,h" gives baud 9600, parity 2,
// byteSize 8, stopBits 1 and flow 1. *out is written only after all fields pass, so a failed call
// leaves the caller's settings unchanged.
bool parse_serial_settings(const std::string& text, SerialSettings* out) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // For the last field comma is npos, and the resulting huge count makes substr run to the
        // end of the text. Empty fields are kept, so "9600,n,8,1," has five fields and fails on
        // the empty flow.
        f.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (f.size() < 4 || f.size() > 5) return false;
    SerialSettings s;
    unsigned long n;
    if (!to_uint(f[0], 4000000, &n) || n == 0) return false;
    s.baud = static_cast<unsigned>(n);
    // The position of a letter is the stored parity number: n 0, o 1, e 2, m 3, s 4. That is also
    // the order of the Win32 parity constants, so the letters must not be rearranged.
    static const char parities[] = "noems";
    if (f[1].size() != 1) return false;
    const char* p = nullptr;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so N and n are equal here.
    // The flow letter further down is compared exactly and must be lower case.
    for (const char* c = parities; *c; ++c)
        if (*c == (f[1][0] | 0x20)) p = c;
    if (!p) return false;
    s.parity = static_cast<unsigned>(p - parities);
    if (!to_uint(f[2], 8, &n) || n < 5) return false;
    s.byteSize = static_cast<unsigned>(n);
    // stopBits is a code and not a count: 0 means one stop bit, 1 means one and a half, 2 means
    // two, as in the Win32 constants.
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

// Looks the code up from the top of the table and returns the first match. Codes from both
// families, RC_ and POSIO_RC_, share one table, and a code without an entry still yields a
// sentence that carries its number.
std::string explain(int code) {
    struct Entry {
        int code;
        const char* text;
    };
    static const Entry table[] = {
        {RC_NO_DEVICE, "no connection is recorded: the connect step failed or was not made"},
        {RC_COM_LIST, "the serial ports cannot be listed: the system's port registry is unreadable"},
        {RC_COM_OPEN, "the serial port cannot be opened: check its name (such as COM1) and that no other program holds it"},
        {RC_COM_WRITE, "writing to the serial port failed or stalled: check the cable, the baud rate and flow control, and that the printer is on"},
        {RC_COM_READ, "the serial printer did not answer in time: check the cable, the settings and that the printer is on"},
        {RC_COM_SETTING, "the serial port refused the settings: check baud rate, data bits, parity and stop bits"},
        {RC_COM_NO_SETTING, "the serial device has no settings to apply: connect with --baud or --settings"},
        {RC_COM_GET_SETTING, "the serial port's current settings cannot be read"},
        {RC_LPT_LIST, "the parallel ports cannot be listed"},
        {RC_LPT_OPEN, "the parallel port cannot be opened: check its name (such as LPT1) and that no other program holds it"},
        {RC_LPT_WRITE, "writing to the parallel port failed: check the cable and that the printer is on and has paper"},
        {RC_LPT_READ, "reading from the parallel port failed or the printer did not answer in time"},
        {RC_LPT_TIMEOUT_SETTING, "the parallel port's time-out setting cannot be read from the registry"},
        {RC_NET_CONNECT, "the network printer cannot be reached: check the address and port, that it is on, and that nothing blocks TCP to it"},
        {RC_NET_SEND, "sending to the network printer failed: the connection broke, or the printer did not take the data in within 120 s"},
        {RC_NET_RECV, "the network printer did not answer: it closed the connection or gave no answer within 15 s"},
        {RC_USB_LIST, "no supported USB printer was found: check the cable, the power and the driver"},
        {RC_USB_OPEN, "the USB printer cannot be opened: check that it is plugged in and not held by another program"},
        {RC_USB_WRITE, "writing to the USB printer failed or stalled: check that it is on, has paper and its cover is shut"},
        {RC_USB_READ, "the USB printer did not answer in time"},
        {RC_USB_WRITE_SHORT, "the USB printer took only part of the data"},
        {RC_DRV_LIST, "the local printers cannot be listed: check that the print spooler runs"},
        {RC_DRV_OPEN, "the printer queue cannot be opened: check its exact name and your rights on it"},
        {RC_DRV_WRITE, "the print spooler refused the data"},
        {RC_DRV_START_DOC, "the print spooler cannot start the job"},
        {RC_DRV_START_PAGE, "the print spooler cannot start the page"},
        {RC_DRV_END_PAGE, "the print spooler cannot end the page"},
        {RC_DRV_END_DOC, "the print spooler cannot end the job"},
        {RC_DRV_WRITE_SHORT, "the print spooler took only part of the data"},
        {POSIO_RC_BAD_ARGUMENT, "posio.dll refused an argument of the call: a fault of this program"},
        {POSIO_RC_NO_ANSWER, "the printer answered nothing within the bound: check that it is on, and that it answers status requests on this link"},
        {POSIO_RC_UNCONFIRMED, "the job was sent, but the printer did not confirm that it printed it: look at the printer"},
        {POSIO_RC_PAPER_OUT, "the printer is out of paper: put in a new roll"},
        {POSIO_RC_COVER_OPEN, "the printer's cover is open: close it"},
        {POSIO_RC_OFFLINE, "the printer is offline: check its power, its error light and its paper"},
        {POSIO_RC_PRINTER_ERROR, "the printer or its queue reports an error: look at the printer, or at the queue"},
    };
    for (const Entry& e : table)
        if (e.code == code) return e.text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "an unknown failure (code %d)", code);
    return buf;
}

// Packs a plane of one byte per dot, row after row without padding, into ESC/POS raster commands
// (GS v 0), one per band. Any non-zero byte is a printed dot. Width 10, height 50 and bandRows 24
// give 2 bytes per row and bands of 24, 24 and 2 rows: three 8-byte headers plus 100 data bytes,
// 124 in all.
std::vector<uint8_t> raster_bands(const uint8_t* plane, unsigned width, unsigned height, unsigned bandRows) {
    std::vector<uint8_t> out;
    const unsigned wb = (width + 7) / 8;
    // The header has two bytes for the row width, so a wider picture cannot be expressed. That
    // case and the zero sizes return an empty vector; a zero bandRows would also keep the loop
    // from advancing.
    if (width == 0 || height == 0 || bandRows == 0 || wb > 0xFFFF) return out;
    for (unsigned top = 0; top < height; top += bandRows) {
        // The last band is cut to the rows that remain, so the header never announces more rows
        // than follow it.
        const unsigned rows = height - top < bandRows ? height - top : bandRows;
        // Width in bytes and height in rows go out low byte first. The row count must fit two
        // bytes as well; parse_args limits --band to 255.
        const uint8_t head[] = {0x1D, 'v', '0', 0, static_cast<uint8_t>(wb & 0xFF), static_cast<uint8_t>(wb >> 8),
                                static_cast<uint8_t>(rows & 0xFF), static_cast<uint8_t>(rows >> 8)};
        out.insert(out.end(), head, head + sizeof head);
        for (unsigned y = top; y < top + rows; ++y) {
            const uint8_t* row = plane + static_cast<size_t>(y) * width;
            for (unsigned bx = 0; bx < wb; ++bx) {
                uint8_t b = 0;
                for (unsigned k = 0; k < 8; ++k) {
                    const unsigned x = bx * 8 + k;
                    // The leftmost dot is the highest bit. With width 10, dots 8 and 9 become 0x80
                    // and 0x40 of the second byte, and the width test leaves its other six bits
                    // blank without reading into the next row.
                    if (x < width && row[x]) b |= static_cast<uint8_t>(0x80 >> k);
                }
                out.push_back(b);
            }
        }
    }
    return out;
}

// Shrinks an RGBA picture, 4 bytes per pixel, to maxWidth by copying the nearest earlier source
// pixel, without blending. A picture that already fits is copied unchanged and never enlarged, and
// maxWidth 0 means no limit.
std::vector<uint8_t> fit_width(const uint8_t* rgba, unsigned width, unsigned height, unsigned maxWidth,
                               unsigned* outWidth, unsigned* outHeight) {
    if (width <= maxWidth || maxWidth == 0) {
        *outWidth = width;
        *outHeight = height;
        return std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(width) * height * 4);
    }
    const unsigned w = maxWidth;
    // Adding half the divisor rounds the height to nearest: 1000 by 333 at width 576 gives (191808
    // + 500) / 1000 = 192. The 64-bit product keeps large pictures from overflowing.
    const unsigned h = static_cast<unsigned>((static_cast<unsigned long long>(height) * w + width / 2) / width);
    std::vector<uint8_t> out(static_cast<size_t>(w) * (h ? h : 1) * 4);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned sy = static_cast<unsigned>(static_cast<unsigned long long>(y) * height / h);
        for (unsigned x = 0; x < w; ++x) {
            // Rounding down keeps the index inside the source row: for 1000 pixels shrunk to 576,
            // the last column, 575, reads pixel 998.
            const unsigned sx = static_cast<unsigned>(static_cast<unsigned long long>(x) * width / w);
            std::memcpy(&out[(static_cast<size_t>(y) * w + x) * 4], rgba + (static_cast<size_t>(sy) * width + sx) * 4, 4);
        }
    }
    *outWidth = w;
    *outHeight = h;
    return out;
}

// Builds one line of text without a line ending. For 3 of 12 MiB after 2 seconds at width 20 the
// bar has 5 marks and 15 dots, followed by 25% and 1.5 MiB/s.
std::string progress_bar(unsigned long long done, unsigned long long total, double seconds, unsigned width) {
    // Avoids dividing by zero. Together with the clamp below it also keeps fill at or below width,
    // without which the unsigned width - fill would wrap to a huge string length.
    if (total == 0) total = 1;
    if (done > total) done = total;
    const unsigned fill = static_cast<unsigned>(done * width / total);
    std::string bar = "[" + std::string(fill, '#') + std::string(width - fill, '.') + "]";
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, " %3u%%  %.1f of %.1f MiB", static_cast<unsigned>(done * 100 / total),
                          done / 1048576.0, total / 1048576.0);
    // Both must be positive: seconds is a divisor here, and a rate of zero would become one when
    // the remaining time is worked out.
    if (seconds > 0 && done > 0) {
        const double rate = done / seconds;
        n += std::snprintf(buf + n, sizeof buf - n, "  %.1f MiB/s", rate / 1048576.0);
        // A finished transfer shows its rate but no remaining time. Otherwise the estimate is the
        // bytes left over the average rate since the start, in seconds below 100 and in minutes
        // from there on.
        if (done < total) {
            const double left = (total - done) / rate;
            if (left < 100) std::snprintf(buf + n, sizeof buf - n, "  %.0f s left", left + 0.5);
            else std::snprintf(buf + n, sizeof buf - n, "  %.0f min left", left / 60 + 0.5);
        }
    }
    return bar + buf;
}

// Returns 0 to 10, rounded down, so 29 of 100 bytes gives 2, and 10 appears only when everything
// is done. An empty job counts as complete, whereas progress_bar shows 0% when both numbers are
// zero.
unsigned progress_tenths(unsigned long long done, unsigned long long total) {
    if (total == 0 || done >= total) return 10;
    return static_cast<unsigned>(done * 10 / total);
}

// Compares with the exact words that status_problems takes from kParts, so rewording that entry
// there would turn the warning into a problem. An empty list gives false, because all_of alone is
// true for no elements.
bool only_warnings(const std::vector<std::string>& problems) {
    return !problems.empty() &&
           std::all_of(problems.begin(), problems.end(), [](const std::string& p) { return p == "paper near end"; });
}

namespace {

// Ties a status field to its wording through a pointer to member, so one table drives both the
// full listing and the list of problems.
struct Part {
    const char* label;
    int PosioStatus::*field;
    const char* yes;  // the problem's words when POSIO_YES; null: not a problem
};
// The order is the order of output in status_lines and status_problems. online has no problem text
// because its bad value is no, not yes; status_problems handles it separately.
const Part kParts[] = {
    {"online", &PosioStatus::online, nullptr},
    {"cover open", &PosioStatus::coverOpen, "cover open"},
    {"paper near end", &PosioStatus::paperNearEnd, "paper near end"},
    {"paper out", &PosioStatus::paperOut, "paper out"},
    {"paper fed by the button", &PosioStatus::paperFeedButton, "paper being fed by the feed button"},
    {"drawer pin 3 high", &PosioStatus::drawerPin3, nullptr},
    {"recoverable error", &PosioStatus::recoverableError, "automatically recoverable error"},
    {"unrecoverable error", &PosioStatus::unrecoverableError, "unrecoverable error"},
    {"auto-cutter error", &PosioStatus::autoCutterError, "cutter error"},
    {"paused", &PosioStatus::paused, "queue paused"},
};

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

}  // namespace

// Gives the label column a fixed 26 characters. Each field has three states, and anything other
// than yes or no is shown as "not answered", so silence is not mistaken for good news.
std::vector<std::string> status_lines(const PosioStatus& s) {
    std::vector<std::string> out;
    for (const Part& p : kParts) {
        const int v = s.*p.field;
        if (p.field == &PosioStatus::paused && !(s.answered & POSIO_ANSWER_QUEUE)) continue;  // queues only
        std::string line = p.label;
        line.resize(26, ' ');
        out.push_back(line + (v == POSIO_YES ? "yes" : v == POSIO_NO ? "no" : "not answered"));
    }
    std::string raw = "DLE EOT 1-4";
    raw.resize(26, ' ');
    static const unsigned kBits[4] = {POSIO_ANSWER_PRINTER, POSIO_ANSWER_OFFLINE, POSIO_ANSWER_ERROR, POSIO_ANSWER_PAPER};
    // Entry n of kBits tells whether raw[n] holds a real answer; without the bit the byte is shown
    // as dashes. If only the first request was answered with 0x12, the line ends in "12 -- -- --".
    for (int n = 0; n < 4; ++n) raw += std::string(n ? " " : "") + ((s.answered & kBits[n]) ? hex(s.raw[n], 2) : "--");
    out.push_back(raw);
    // The label is padded by hand to the same 26 columns as the lines above, as is the one for the
    // USB port.
    if (s.answered & POSIO_ANSWER_QUEUE)
        out.push_back("queue status              0x" + hex(s.queueStatus, 8) + ", attributes 0x" + hex(s.queueAttributes, 8));
    if (s.answered & POSIO_ANSWER_USB_PORT) out.push_back("USB port status           0x" + hex(s.usbPortStatus, 2));
    return out;
}

// Lists what is wrong, offline first and then in table order. Only a definite no counts as
// offline; an unanswered field adds nothing, so an empty list does not prove the printer is ready.
std::vector<std::string> status_problems(const PosioStatus& s) {
    std::vector<std::string> p;
    if (s.online == POSIO_NO) p.push_back("offline");
    for (const Part& part : kParts)
        if (part.yes && s.*part.field == POSIO_YES) {
            // Paper out covers paper near end.
            if (part.field == &PosioStatus::paperNearEnd && s.paperOut == POSIO_YES) continue;
            p.push_back(part.yes);
        }
    return p;
}

std::string status_summary(const PosioStatus& s) {
    // Has to come first: with no answers at all the problem list would be empty too, and the text
    // would claim that no problem was reported.
    if (!s.answered) return "not answered";
    const std::vector<std::string> p = status_problems(s);
    // Ready needs a definite online answer. With none, the weaker sentence says that only the
    // absence of problems is known.
    if (p.empty()) return s.online == POSIO_YES ? "ready" : "no problem reported, but the printer itself did not say it is online";
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) out += (i ? ", " : "") + p[i];
    return out;
}

// Explains an outcome with the status that belongs to it: statusBefore when nothing was sent,
// statusAfter when the job was sent or stopped. A value without a case falls out of the switch and
// is shown by number.
std::string job_outcome(const PosioJob& j) {
    const std::string sent = std::to_string(j.bytesSent) + " bytes, " + std::to_string(j.elapsedMs) + " ms";
    switch (j.outcome) {
    case POSIO_JOB_PRINTED: return "printed, confirmed (" + sent + ")";
    case POSIO_JOB_SENT_UNCONFIRMED:
        return "sent, not confirmed: the printer did not answer the process-ID request; status after the job: " +
               status_summary(j.statusAfter) + " (" + sent + ")";
    case POSIO_JOB_NOT_SENT: return "not sent: " + status_summary(j.statusBefore) + " (nothing was sent)";
    case POSIO_JOB_STOPPED: return "stopped during the job: " + status_summary(j.statusAfter) + " (" + sent + ")";
    case POSIO_JOB_NO_ANSWER: return "sent, no answer within the bound (" + sent + ")";
    case POSIO_JOB_LINK_ERROR: return "the link failed (code " + std::to_string(j.result) + "; " + sent + ")";
    }
    return "unknown outcome " + std::to_string(j.outcome);
}

// Gives the exit code that the help text of send promises. A broken link and any unknown outcome
// share kTransfer, so an unexpected value is never reported as success.
int job_exit(const PosioJob& j) {
    switch (j.outcome) {
    case POSIO_JOB_PRINTED: return kOk;
    case POSIO_JOB_SENT_UNCONFIRMED: return kUnconfirmed;
    case POSIO_JOB_NOT_SENT: return kNotSent;
    case POSIO_JOB_STOPPED: return kStopped;
    case POSIO_JOB_NO_ANSWER: return kNoAnswer;
    default: return kTransfer;
    }
}

namespace {
std::string json_string(const std::string& s) {
    std::string out = "\"";
    // Reading the bytes as unsigned matters: as signed char, those from 0x80 up would be negative
    // and fall into the control character branch.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
}  // namespace

// Writes one object per line, with separators placed before each element so that no comma trails.
// No printers gives "[]" and a line end, which is still a valid array.
std::string found_json(const std::vector<FoundPrinter>& printers) {
    std::string s = "[";
    for (size_t i = 0; i < printers.size(); ++i) {
        const FoundPrinter& f = printers[i];
        // Collects the ways the printer was found in a fixed order. With searched and verified set
        // it becomes "search", "scan"; with no flag set the array stays empty.
        std::string how;
        if (f.searched) how += std::string(how.empty() ? "" : ", ") + "\"search\"";
        if (f.configured) how += std::string(how.empty() ? "" : ", ") + "\"config\"";
        if (f.verified) how += std::string(how.empty() ? "" : ", ") + "\"scan\"";
        s += std::string(i ? ",\n " : "\n ") + "{\"mac\": " + json_string(f.mac) + ", \"address\": " + json_string(f.ip) +
             ", \"mask\": " + json_string(f.mask) + ", \"gateway\": " + json_string(f.gateway) +
             ", \"found_by\": [" + how + "], \"verified\": " + (f.verified ? "true" : "false") + "}";
    }
    return s + (printers.empty() ? "]\n" : "\n]\n");
}

}  // namespace cli
