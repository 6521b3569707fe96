// The posio command line: arguments, explanations of result codes, and the
// decoding of printer status bytes. Pure: no Windows headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Exit codes that scripts can rely on.
enum Exit {
    kOk = 0,
    kUsage = 1,        // the command line is wrong
    kInput = 2,        // the file to send cannot be read
    kConnect = 3,      // the printer, port or queue cannot be reached
    kTransfer = 4,     // sending or reading failed after connecting
    kPrinterState = 5, // the printer answered, and reports a problem
    kNothing = 6,      // a list or search found nothing
};

enum class Link { None, Net, Com, Lpt, Printer, Usb, UsbId };

struct Args {
    std::string command;       // list, search, send, image, status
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
};

// Parses argv[1..]; on failure returns false and sets *error to one line.
bool parse_args(const std::vector<std::string>& argv, Args* out, std::string* error);

std::string usage();

// One sentence on what failed and what to check, for a result code.
std::string explain(int code);

// Serial settings text: baud,parity(n/o/e/m/s),data bits,stop bits(1/1.5/2)
// [,flow(n/h/x)]. Values in the Windows codes the connect call takes.
struct SerialSettings {
    unsigned baud = 9600, byteSize = 8, parity = 0, stopBits = 0, flow = 0;
};
bool parse_serial_settings(const std::string& text, SerialSettings* out);

// The four real-time status bytes (answers to DLE EOT 1..4), in words.
// Returns the problems found; empty means ready.
std::vector<std::string> decode_status(const uint8_t status[4]);

// A text progress bar: "[#####.....]  50%  32.0 of 64.0 MiB".
std::string progress_bar(unsigned long long done, unsigned long long total, unsigned width = 30);

}  // namespace cli
