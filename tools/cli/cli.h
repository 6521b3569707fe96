// The posio command line: arguments, explanations of result codes, and the
// decoding of printer status bytes. Pure: no Windows headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "posio/status.h"

namespace cli {

// Exit codes that scripts can rely on.
enum Exit {
    kOk = 0,
    kUsage = 1,        // the command line is wrong
    kInput = 2,        // the input file cannot be read, or the output file was not written
    kConnect = 3,      // the printer, port or queue cannot be reached
    kTransfer = 4,     // sending or reading failed after connecting
    kPrinterState = 5, // the printer answered, and reports a problem (paper near end is a warning, 0)
    kNothing = 6,      // a list or search found nothing
    // send --confirm: what became of the job (0 only when printed and confirmed)
    kUnconfirmed = 7,  // sent; the printer did not confirm it (it gave only its status)
    kNotSent = 8,      // refused before sending: paper out, cover open, offline or an error
    kStopped = 9,      // sent; the printer stopped during the job (paper out, cover open)
    kNoAnswer = 10,    // sent; nothing answered within the bound
    // a link that failed during the job: kTransfer (4)
};

enum class Link { None, Net, Com, Lpt, Printer, Usb, UsbId };

struct Args {
    std::string command;       // list, search, send, image, status, preview
    Link link = Link::None;
    std::string target;        // address, port name, printer name or USB path
    unsigned short netPort = 9100;
    unsigned baud = 9600;
    std::string settings;      // "9600,n,8,1" style, serial only
    std::string file;          // input; "-" or empty = standard input
    std::string save;          // image: write the 1-bit BMP here instead of printing
    std::string localIp;       // search: address to send from
    unsigned seconds = 3;      // search: time limit
    unsigned bandRows = 24;    // image: rows per raster band
    bool cut = true;           // image: cut after printing
    std::string output;        // preview: the PNG to write
    unsigned paper = 576;      // preview: printable dots across
    bool json = false;         // search: results as JSON
    bool ipv6 = false;         // --net named an IPv6 literal, which the library cannot reach
    bool help = false;         // <command> --help
    bool confirm = false;      // send: find out what became of the job
    bool check = true;         // send --confirm: read the status first (--no-check: do not)
    unsigned timeoutMs = 0;    // status, send --confirm: the bound (0: the library's default)
};

// Parses argv[1..]; on failure returns false and sets *error to one line.
bool parse_args(const std::vector<std::string>& argv, Args* out, std::string* error);

std::string usage();
// The usage of one command, with its options and their ranges; empty for
// an unknown command.
std::string command_help(const std::string& command);

// One sentence on what failed and what to check, for a result code.
std::string explain(int code);

// Serial settings text: baud,parity(n/o/e/m/s),data bits,stop bits(1/1.5/2)
// [,flow(n/h/x)]. Values in the Windows codes the connect call takes.
struct SerialSettings {
    unsigned baud = 9600, byteSize = 8, parity = 0, stopBits = 0, flow = 0;
};
bool parse_serial_settings(const std::string& text, SerialSettings* out);

// Whether the problems leave the printer printing: paper near end only.
bool only_warnings(const std::vector<std::string>& problems);

// The decoded status record: one line per part ("online   yes", "not
// answered" where no source told it), the raw bytes, the queue's state.
std::vector<std::string> status_lines(const PosioStatus& s);
// The problems the record reports, in words; empty means ready (or, with
// nothing answered, unknown: see s.answered).
std::vector<std::string> status_problems(const PosioStatus& s);
// One line for the problems: "ready", "paper out, offline", "not answered".
std::string status_summary(const PosioStatus& s);

// What became of a job (POSIO_SendJob), in words, and its exit code.
std::string job_outcome(const PosioJob& job);
int job_exit(const PosioJob& job);

// ESC/POS raster commands (GS v 0, normal density) for a dot plane of
// width x height bytes (non-zero = dot, top row first), in bands of at most
// bandRows rows: each band is one command with its rows packed MSB first.
std::vector<uint8_t> raster_bands(const uint8_t* plane, unsigned width, unsigned height, unsigned bandRows);

// Nearest-neighbour scaling of 4-byte pixels to fit maxWidth (kept when it
// fits): the printer's head has a fixed number of dots.
std::vector<uint8_t> fit_width(const uint8_t* rgba, unsigned width, unsigned height, unsigned maxWidth,
                               unsigned* outWidth, unsigned* outHeight);

// A text progress bar with rate and time left, after `seconds` of sending:
// "[#####.....]  50%  32.0 of 64.0 MiB  10.7 MiB/s  3 s left".
std::string progress_bar(unsigned long long done, unsigned long long total, double seconds, unsigned width = 30);

// Progress for a stream that is not a terminal: a line at every tenth of
// the way. Returns the tenths reached (0..10); a new line is due when it
// grows.
unsigned progress_tenths(unsigned long long done, unsigned long long total);

// Search results as JSON, one object per printer.
struct FoundPrinter {
    std::string mac, ip, mask, gateway;
    bool searched = false, configured = false, verified = false;
};
std::string found_json(const std::vector<FoundPrinter>& printers);

}  // namespace cli
