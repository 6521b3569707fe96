// posio: the command-line host of posio.dll. It uses only the library's
// exports, as any point-of-sale program would.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "posio/posio.h"
#include "sim/preview.h"

// The tools' own version; the DLL's comes from its version resource.
#define POSIO_TOOLS_VERSION "1.1"

namespace cli {

// The low byte of the code chooses the exit code: 0x0301 & 0xFF is 1, so it counts as a connection
// failure, as does RC_NO_DEVICE; other codes give kTransfer. Callers return the result directly,
// so it must never be kOk.
int fail(int code, const char* step) {
    std::fprintf(stderr, "posio: %s failed with code %d: %s.\n", step, code, explain(code).c_str());
    return code == RC_NO_DEVICE || (code & 0xFF) == 1 ? kConnect : kTransfer;
}

int connect(const Args& a) {
    // This start value stands when no link was chosen: Link::None leaves it unchanged and ends in
    // fail() with kConnect.
    int rc = RC_NO_DEVICE;
    switch (a.link) {
    case Link::Net: rc = VARO_NetConnect(a.target.c_str(), a.netPort); break;
    case Link::Com:
        if (!a.settings.empty()) {
            SerialSettings s;
            parse_serial_settings(a.settings, &s);
            // The fields are filled by position, so their order here must match the declaration of
            // ComParam.
            ComParam p = {s.baud, s.byteSize, s.parity, s.stopBits, s.flow};
            rc = VARO_ComConnect2(a.target.c_str(), &p);
        } else {
            rc = VARO_ComConnect(a.target.c_str(), a.baud);
        }
        break;
    case Link::Lpt: rc = VARO_LptConnect(a.target.c_str()); break;
    case Link::Printer: rc = VARO_DrvConnect(a.target.c_str()); break;
    case Link::Usb:
    case Link::UsbId: rc = connect_usb(a); break;
    case Link::None: break;
    }
    if (rc != RC_OK) return fail(rc, "connecting");
    return kOk;
}

// Appends to *data without clearing it. Empty input is a success and leaves *data as it was.
bool read_input(const std::string& file, std::vector<unsigned char>* data) {
    FILE* f = (file.empty() || file == "-") ? stdin : std::fopen(file.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "posio: cannot open '%s': check the path.\n", file.c_str());
        return false;
    }
    // In text mode the C runtime would turn CR LF into LF and stop at a Ctrl-Z byte, which would
    // damage binary printer data; files get the same treatment through "rb".
    if (f == stdin) _setmode(_fileno(stdin), _O_BINARY);
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so only ferror tells them apart; it has to
    // be asked before the stream is closed.
    const bool ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    if (!ok) std::fprintf(stderr, "posio: reading '%s' failed.\n", file.c_str());
    return ok;
}

// Sends data over the recorded link. Large data goes in pieces with a
// progress bar: over the network through one device (one connection), on
// the other links piece by piece; a printer queue gets one job.
int send_data(const Args& a, const unsigned char* data, size_t size) {
    // Pieces start above 1 MiB (4 x 256 KiB): exactly 1,048,576 bytes still go in one call, one
    // byte more goes in five pieces.
    const size_t piece = 256 * 1024;
    const bool progress = size > 4 * piece && a.link != Link::Printer;
    if (!progress) {
        int rc = VARO_SendCmd(data, static_cast<unsigned>(size));
        return rc == RC_OK ? kOk : fail(rc, "sending");
    }
    // Stays null on links other than the network, which makes the loop below use VARO_SendCmd.
    // state holds only a pointer to printer, so both are declared outside the if and outlive the
    // device.
    Device* device = nullptr;
    _t_CONFIG_STATE state{};
    PrinterEnetParamInfo printer{};
    if (a.link == Link::Net) {
        // printer starts zeroed and the last byte is left alone, so the address stays terminated.
        // The target is already numeric here, because main replaces a host name before any command
        // runs.
        std::strncpy(printer.ipAddr, a.target.c_str(), sizeof printer.ipAddr - 1);
        printer.port = a.netPort;
        state.portType = PORT_NET;
        state.portSetting = &printer;
        device = DeviceFactory::create(&state);
    }
    // On a terminal the bar is redrawn in place; into a file or pipe go
    // only a line per tenth of the way.
    const bool terminal = _isatty(_fileno(stderr)) != 0;
    LARGE_INTEGER freq, t0, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    unsigned tenths = 0;
    DWORD lastDraw = 0;
    for (size_t done = 0; done < size;) {
        // The last piece is whatever remains: 1,100,000 bytes go as four pieces of 262,144 and one
        // of 51,424.
        const size_t n = size - done < piece ? size - done : piece;
        int rc = device ? device->write(data + done, static_cast<unsigned>(n))
                        : VARO_SendCmd(data + done, static_cast<unsigned>(n));
        if (rc != RC_OK) {
            // Ends the bar's line, so that the error message does not continue on it.
            if (terminal) std::fprintf(stderr, "\n");
            DeviceFactory::destory(device);
            return fail(rc, "sending");
        }
        done += n;
        QueryPerformanceCounter(&now);
        const double seconds = double(now.QuadPart - t0.QuadPart) / double(freq.QuadPart);
        if (terminal) {
            // Redraws at most about every 100 ms, but always after the last piece, so the bar ends
            // at 100%. The unsigned subtraction stays right when the tick count wraps.
            if (GetTickCount() - lastDraw >= 100 || done == size) {
                std::fprintf(stderr, "\r%s", progress_bar(done, size, seconds).c_str());
                lastDraw = GetTickCount();
            }
        } else if (progress_tenths(done, size) > tenths) {
            // Storing the tenth reached, not adding one, gives a single line when a piece passes
            // several tenths at once.
            tenths = progress_tenths(done, size);
            std::fprintf(stderr, "%s\n", progress_bar(done, size, seconds).c_str());
        }
    }
    if (terminal) std::fprintf(stderr, "\n");
    DeviceFactory::destory(device);  // closes the connection gracefully
    return kOk;
}

// The whole input is read before connecting, so an unreadable file never touches the printer.
int cmd_send(const Args& a) {
    std::vector<unsigned char> data;
    if (!read_input(a.file, &data)) return kInput;
    if (int e = connect(a)) return e;
    if (int e = send_data(a, data.data(), data.size())) return e;
    std::printf("sent %zu bytes\n", data.size());
    return kOk;
}

// Asks for the four status bytes one at a time; a failed or empty answer returns at once, so
// decode_status sees s only when all four are filled.
int cmd_status(const Args& a) {
    if (a.link == Link::Printer) {
        std::fprintf(stderr, "posio: a printer queue passes no answers back: ask the printer for its status over its own link.\n");
        return kUsage;
    }
    if (int e = connect(a)) return e;
    uint8_t s[4];
    for (int n = 1; n <= 4; ++n) {
        const unsigned char query[] = {0x10, 0x04, static_cast<unsigned char>(n)};
        unsigned char answer[8] = {};
        // Goes in as the room in answer and comes back as the number of bytes received, so it is
        // set anew for each request.
        unsigned int len = sizeof answer;
        int rc = VARO_QueryCmd(query, sizeof query, answer, &len);
        if (rc != RC_OK) return fail(rc, "asking for the status");
        // Zero would make the index len - 1 wrap around, and a length above the buffer would read
        // past it.
        if (len == 0 || len > sizeof answer) {
            std::fprintf(stderr, "posio: the printer gave no status byte: check that it answers status requests on this link.\n");
            return kTransfer;
        }
        s[n - 1] = answer[len - 1];  // the newest byte is the answer to this request
    }
    auto problems = decode_status(s);
    std::printf("status bytes %02X %02X %02X %02X: ", s[0], s[1], s[2], s[3]);
    if (problems.empty()) {
        std::printf("ready\n");
        return kOk;
    }
    for (size_t i = 0; i < problems.size(); ++i) std::printf("%s%s", i ? ", " : "", problems[i].c_str());
    std::printf("\n");
    if (only_warnings(problems)) {
        // The printer still prints: a warning, not a failure.
        std::fflush(stdout);
        std::fprintf(stderr, "posio: warning: paper near end: the printer still prints; put in a new roll soon.\n");
        return kOk;
    }
    return kPrinterState;
}

// Works on files alone and opens no link, so its failures are reported as kInput.
int cmd_preview(const Args& a) {
    std::string summary, error;
    if (!sim::preview_file(a.file, a.output, a.paper, &summary, &error)) {
        std::fprintf(stderr, "posio: %s.\n", error.c_str());
        return kInput;
    }
    std::printf("%s", summary.c_str());
    return kOk;
}

// "1.2.3.4" from the DLL's version resource, or "unknown" when it has none.
std::string dll_version() {
    // Finds the DLL already loaded in this process, so the version belongs to the copy in use; the
    // handle is not counted and must not be freed.
    HMODULE dll = GetModuleHandleW(L"posio.dll");
    wchar_t path[MAX_PATH];
    if (!dll || !GetModuleFileNameW(dll, path, MAX_PATH)) return "unknown";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) return "unknown";
    std::vector<unsigned char> info(size);
    // Will point into info, so info has to live until the text is formatted.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoW(path, 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed || len < sizeof *fixed)
        return "unknown";
    // Each 32-bit half holds two numbers, the higher one in the upper 16 bits: 0x00010002 prints
    // as 1.2.
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                  fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    return text;
}

}  // namespace cli

int main(int argc, char** argv) {
    std::vector<std::string> v(argv + 1, argv + argc);
    if (v.empty()) {
        std::fprintf(stderr, "posio: no command given (posio --help lists them)\n");
        return cli::kUsage;
    }
    if (v[0] == "--help" || v[0] == "-h" || v[0] == "help") {
        // An unknown command gives an empty page, and the general usage is printed instead.
        const std::string page = v.size() > 1 ? cli::command_help(v[1]) : "";
        std::printf("%s", page.empty() ? cli::usage().c_str() : page.c_str());
        return cli::kOk;
    }
    if (v[0] == "--version") {
        // A process loads a DLL of its own kind only.
        std::printf("posio %s, posio.dll %s (%u-bit)\n", POSIO_TOOLS_VERSION, cli::dll_version().c_str(),
                    static_cast<unsigned>(sizeof(void*) * 8));
        return cli::kOk;
    }
    cli::Args a;
    std::string error;
    if (!cli::parse_args(v, &a, &error)) {
        // One line: what is wrong, and where the command's options are.
        const bool known = !cli::command_help(v[0]).empty();
        // The joined string is a temporary that lives until the end of this statement, so its
        // c_str() is valid during the call.
        std::fprintf(stderr, "posio: %s (%s)\n", error.c_str(),
                     known ? ("posio " + v[0] + " --help lists its options").c_str() : "posio --help lists the commands");
        return cli::kUsage;
    }
    if (a.help) {
        std::printf("%s", cli::command_help(a.command).c_str());
        return cli::kOk;
    }
    // Done once for all commands: connect and send_data both read a.target and need a numeric
    // address there.
    if (a.link == cli::Link::Net) {
        std::string ip;
        if (!cli::resolve_ipv4(a.target, a.ipv6, &ip, &error)) {
            std::fprintf(stderr, "posio: %s.\n", error.c_str());
            return cli::kConnect;
        }
        a.target = ip;
    }
    if (a.command == "preview") return cli::cmd_preview(a);
    if (a.command == "send") return cli::cmd_send(a);
    if (a.command == "status") return cli::cmd_status(a);
    if (a.command == "list") return cli::cmd_list(a);
    if (a.command == "search") return cli::cmd_search(a);
    // Whatever is left runs as image, so a new command accepted by parse_args needs its own line
    // above.
    return cli::cmd_image(a);
}
