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

// Under our explanation, what posio.dll recorded of the failure: the step
// that failed, the system's error number and its message. Found by name,
// so that a posio.dll without the record (an older one) just leaves it out.
void print_last_error() {
    using GetLastErrorFn = decltype(&POSIO_GetLastError);
    HMODULE dll = GetModuleHandleW(L"posio.dll");
    // The detour through void (*)() keeps compilers from warning about a cast between unlike
    // function types. With the DLL not loaded or the export absent, get stays null and nothing is
    // printed.
    const auto get = dll ? reinterpret_cast<GetLastErrorFn>(
                               reinterpret_cast<void (*)()>(GetProcAddress(dll, "POSIO_GetLastError")))
                         : nullptr;
    PosioError e{};
    // The size goes in before the call. A record whose result is 0 holds no failure, so the
    // explanation printed above it then stands alone.
    e.size = sizeof e;
    if (!get || get(&e) == 0 || e.result == 0) return;
    std::fprintf(stderr, "  posio.dll: %s", e.step[0] ? e.step : "(no step recorded)");
    if (e.call[0]) std::fprintf(stderr, " in %s", e.call);
    std::fprintf(stderr, " failed");
    if (e.osError) {
        // The message as the console shows text: through the ANSI code page.
        char message[sizeof e.message];
        const int n = WideCharToMultiByte(CP_ACP, 0, e.message, -1, message, sizeof message, nullptr, nullptr);
        // The count includes the terminator, so 0 means the conversion failed and the buffer must
        // not be read as text.
        std::string text = n > 0 ? message : "";
        // System messages usually end in a period and a line break. Stripping them lets "Access is
        // denied.\r\n" continue the sentence, which gets its own period below.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
            text.pop_back();
        std::fprintf(stderr, ": system error %u%s%s", e.osError, text.empty() ? "" : ", ", text.c_str());
    }
    std::fprintf(stderr, ".\n");
}

// The result is kConnect or kTransfer, so it is non-zero and callers can return it directly.
int fail(int code, const char* step) {
    std::fprintf(stderr, "posio: %s failed with code %d: %s.\n", step, code, explain(code).c_str());
    print_last_error();
    // Besides RC_NO_DEVICE, the low byte alone decides: 0x0101 masks to 1 and gives kConnect,
    // while 0x0102 masks to 2 and gives kTransfer, unless it is RC_NO_DEVICE itself.
    return code == RC_NO_DEVICE || (code & 0xFF) == 1 ? kConnect : kTransfer;
}

// Makes one library call for the chosen link. No handle comes back: the later send and status
// calls take none, so this must run before them. A link of None keeps RC_NO_DEVICE and ends as
// kConnect.
int connect(const Args& a) {
    int rc = RC_NO_DEVICE;
    switch (a.link) {
    case Link::Net: rc = VARO_NetConnect(a.target.c_str(), a.netPort); break;
    case Link::Com:
        if (!a.settings.empty()) {
            SerialSettings s;
            parse_serial_settings(a.settings, &s);
            // The text puts parity before data bits, but here the byte size comes first:
            // "9600,n,8,1" becomes {9600, 8, 0, 0, 0}, as no parity and one stop bit are both 0 in
            // the Windows codes.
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

// Appends the whole input to *data. An empty input succeeds with no bytes; after a read error
// *data may hold the part read so far, so use it only on true.
bool read_input(const std::string& file, std::vector<unsigned char>* data) {
    FILE* f = (file.empty() || file == "-") ? stdin : std::fopen(file.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "posio: cannot open '%s': check the path.\n", file.c_str());
        return false;
    }
    // In text mode the runtime would turn CR LF into LF and take 0x1A as the end of input, which
    // would damage binary print data.
    if (f == stdin) _setmode(_fileno(stdin), _O_BINARY);
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    const bool ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    if (!ok) std::fprintf(stderr, "posio: reading '%s' failed.\n", file.c_str());
    return ok;
}

// Sends data over the recorded link. Large data goes in pieces with a
// progress bar: over the network through one device (one connection), on
// the other links piece by piece; a printer queue gets one job.
int send_data(const Args& a, const unsigned char* data, size_t size) {
    const size_t piece = 256 * 1024;
    // The limit is 1 MiB: exactly 1,048,576 bytes still go in a single call, one byte more goes in
    // pieces.
    const bool progress = size > 4 * piece && a.link != Link::Printer;
    if (!progress) {
        int rc = VARO_SendCmd(data, static_cast<unsigned>(size));
        return rc == RC_OK ? kOk : fail(rc, "sending");
    }
    Device* device = nullptr;
    _t_CONFIG_STATE state{};
    PrinterEnetParamInfo printer{};
    if (a.link == Link::Net) {
        // The struct was zeroed and the last byte is left out of the copy, so the address stays
        // terminated.
        std::strncpy(printer.ipAddr, a.target.c_str(), sizeof printer.ipAddr - 1);
        printer.port = a.netPort;
        state.portType = PORT_NET;
        // state only points to printer, so both are declared outside this block and outlive the
        // device.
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
    // For 1,100,000 bytes this makes four pieces of 262,144 and a last one of 51,424.
    for (size_t done = 0; done < size;) {
        const size_t n = size - done < piece ? size - done : piece;
        int rc = device ? device->write(data + done, static_cast<unsigned>(n))
                        : VARO_SendCmd(data + done, static_cast<unsigned>(n));
        if (rc != RC_OK) {
            // Ends the line of the redrawn bar, so that the explanation starts on a line of its
            // own.
            if (terminal) std::fprintf(stderr, "\n");
            DeviceFactory::destory(device);
            return fail(rc, "sending");
        }
        done += n;
        QueryPerformanceCounter(&now);
        const double seconds = double(now.QuadPart - t0.QuadPart) / double(freq.QuadPart);
        if (terminal) {
            // Redraws at most every 100 ms, but the last piece always draws, so the bar finishes
            // at its end. The unsigned difference stays right when the tick count wraps.
            if (GetTickCount() - lastDraw >= 100 || done == size) {
                std::fprintf(stderr, "\r%s", progress_bar(done, size, seconds).c_str());
                lastDraw = GetTickCount();
            }
        } else if (progress_tenths(done, size) > tenths) {
            // Keeping the tenth reached, not counting up by one, gives one line when a piece
            // passes several: with 1,100,000 bytes the lines come at tenths 2, 4, 7, 9 and 10.
            tenths = progress_tenths(done, size);
            std::fprintf(stderr, "%s\n", progress_bar(done, size, seconds).c_str());
        }
    }
    if (terminal) std::fprintf(stderr, "\n");
    DeviceFactory::destory(device);  // closes the connection gracefully
    return kOk;
}

// send --confirm: one call that sends and finds out what became of the job.
int send_confirmed(const Args& a, const std::vector<unsigned char>& data) {
    PosioJob job{};
    job.size = sizeof job;
    // The two status records inside the job carry size fields of their own, filled in before the
    // call like the outer one.
    job.statusBefore.size = job.statusAfter.size = sizeof(PosioStatus);
    const int rc = POSIO_SendJob(data.data(), static_cast<unsigned>(data.size()), a.check ? POSIO_JOB_CHECK_FIRST : 0,
                                 a.timeoutMs, &job);
    // These cases take their exit code from fail. Any other non-zero rc is only explained on
    // stderr, and the exit code comes from the job's outcome.
    if (job.outcome == POSIO_JOB_LINK_ERROR || rc == POSIO_RC_BAD_ARGUMENT || rc == RC_NO_DEVICE) {
        std::printf("outcome: %s\n", job_outcome(job).c_str());
        std::fflush(stdout);
        return fail(rc, "sending the job");
    }
    std::printf("outcome: %s\n", job_outcome(job).c_str());
    // Flushed before stderr is written, so the two keep their order when both go to the same file
    // or pipe.
    std::fflush(stdout);
    if (rc != 0) std::fprintf(stderr, "posio: %s.\n", explain(rc).c_str());
    return job_exit(job);
}

int cmd_send(const Args& a) {
    std::vector<unsigned char> data;
    // The input is read before connecting, so an unreadable file never touches the printer.
    if (!read_input(a.file, &data)) return kInput;
    if (int e = connect(a)) return e;
    if (a.confirm) return send_confirmed(a, data);
    if (int e = send_data(a, data.data(), data.size())) return e;
    std::printf("sent %zu bytes\n", data.size());
    return kOk;
}

int cmd_status(const Args& a) {
    if (int e = connect(a)) return e;
    PosioStatus st{};
    st.size = sizeof st;
    const int rc = POSIO_ReadStatus(&st, a.timeoutMs);
    // No answer is not returned at once: the record and its summary are printed first, then it
    // fails below.
    if (rc != 0 && rc != POSIO_RC_NO_ANSWER) return fail(rc, "reading the status");
    for (const std::string& line : status_lines(st)) std::printf("%s\n", line.c_str());
    std::printf("status: %s\n", status_summary(st).c_str());
    std::fflush(stdout);
    if (rc == POSIO_RC_NO_ANSWER) return fail(rc, "reading the status");
    const auto problems = status_problems(st);
    if (problems.empty()) return kOk;
    if (only_warnings(problems)) {
        // The printer still prints: a warning, not a failure.
        std::fprintf(stderr, "posio: warning: paper near end: the printer still prints; put in a new roll soon.\n");
        return kOk;
    }
    return kPrinterState;
}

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
    HMODULE dll = GetModuleHandleW(L"posio.dll");
    wchar_t path[MAX_PATH];
    // Asks for the path of the module already loaded, so the version is that of the DLL in use,
    // not of another copy on disk.
    if (!dll || !GetModuleFileNameW(dll, path, MAX_PATH)) return "unknown";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) return "unknown";
    std::vector<unsigned char> info(size);
    // Will point into info, so it is not freed and is valid only while info lives.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoW(path, 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed || len < sizeof *fixed)
        return "unknown";
    char text[64];
    // Each half holds two 16-bit numbers: 0x00010002 and 0x00030004 print as 1.2.3.4.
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
        // An unknown command has an empty page, so the general usage is shown and the exit code is
        // still 0.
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
        std::fprintf(stderr, "posio: %s (%s)\n", error.c_str(),
                     known ? ("posio " + v[0] + " --help lists its options").c_str() : "posio --help lists the commands");
        return cli::kUsage;
    }
    // Answered before any name is resolved, so help needs no network.
    if (a.help) {
        std::printf("%s", cli::command_help(a.command).c_str());
        return cli::kOk;
    }
    if (a.link == cli::Link::Net) {
        std::string ip;
        if (!cli::resolve_ipv4(a.target, a.ipv6, &ip, &error)) {
            std::fprintf(stderr, "posio: %s.\n", error.c_str());
            return cli::kConnect;
        }
        // Replaced once here, so that connect and send_data both use the same numeric address.
        a.target = ip;
    }
    if (a.command == "preview") return cli::cmd_preview(a);
    if (a.command == "send") return cli::cmd_send(a);
    if (a.command == "status") return cli::cmd_status(a);
    if (a.command == "list") return cli::cmd_list(a);
    if (a.command == "search") return cli::cmd_search(a);
    // Whatever was not matched above runs as image, so a new command needs its own line before
    // this one.
    return cli::cmd_image(a);
}
