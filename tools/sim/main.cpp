// posio-sim: a receipt printer for people without one on their desk.
// It listens on a TCP port (or reads a COM port), answers the real-time
// status requests from a state you choose, saves every job, prints what the
// job would have printed, and writes each raster image as a 1-bit BMP.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "escpos.h"
#include "udp.h"

namespace {

struct Options {
    std::string bind = "127.0.0.1";
    unsigned short port = 9100;
    std::string com;              // serial mode when set
    std::string pipe;             // USB stand-in: a message-mode named pipe
    std::string out = "posio-sim-out";
    sim::PrinterState state = sim::PrinterState::Online;
    unsigned rate = 0;            // bytes per second; 0 = as fast as they come
    bool silent = false;          // never answer status requests
    int jobs = 0;                 // exit after this many jobs; 0 = run on
    int timeout = 0;              // exit after this many seconds; 0 = run on
    bool udp = false;             // also answer searches, scans and configuration requests
    sim::UdpOptions udpOptions;
};

void usage() {
    std::printf(
        "usage: posio-sim [--bind ADDR] [--port N] [--com NAME] [--out DIR]\n"
        "                 [--state online|near-end|paper-out|cover-open|offline]\n"
        "                 [--rate BYTES_PER_S] [--silent] [--jobs N] [--timeout S]\n"
        "                 [--udp [--mac AA:BB:CC:DD:EE:FF]] [--usb-pipe NAME]\n"
        "Listens on ADDR:N (default 127.0.0.1:9100) or reads COM port NAME, saves each\n"
        "job in DIR, prints a summary of it and writes its raster images as BMP files.\n"
        "--udp also answers network searches (UDP 1460), verified scans and configuration\n"
        "requests (UDP 1461) on ADDR, reporting ADDR as the printer's address.\n"
        "--usb-pipe serves a named pipe (\\\\.\\pipe\\...) that the library opens as it opens\n"
        "a USB printer's device path: a printer for --usb tests without USB.\n");
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "posio-sim: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--bind" && (v = next("--bind"))) o->bind = v;
        else if (a == "--port" && (v = next("--port"))) o->port = static_cast<unsigned short>(std::atoi(v));
        else if (a == "--com" && (v = next("--com"))) o->com = v;
        else if (a == "--usb-pipe" && (v = next("--usb-pipe"))) o->pipe = v;
        else if (a == "--out" && (v = next("--out"))) o->out = v;
        else if (a == "--rate" && (v = next("--rate"))) o->rate = static_cast<unsigned>(std::atoi(v));
        else if (a == "--jobs" && (v = next("--jobs"))) o->jobs = std::atoi(v);
        else if (a == "--timeout" && (v = next("--timeout"))) o->timeout = std::atoi(v);
        else if (a == "--silent") o->silent = true;
        else if (a == "--udp") o->udp = true;
        else if (a == "--mac" && (v = next("--mac"))) {
            unsigned m[6];
            if (std::sscanf(v, "%2x:%2x:%2x:%2x:%2x:%2x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) {
                std::fprintf(stderr, "posio-sim: bad MAC address '%s'\n", v);
                return false;
            }
            for (int k = 0; k < 6; ++k) o->udpOptions.mac[k] = static_cast<unsigned char>(m[k]);
        }
        else if (a == "--state" && (v = next("--state"))) {
            if (!sim::parse_state(v, &o->state)) {
                std::fprintf(stderr, "posio-sim: unknown state '%s'\n", v);
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else {
            if (!v) std::fprintf(stderr, "posio-sim: unknown or incomplete argument '%s'\n", a.c_str());
            return false;
        }
    }
    return true;
}

// One job: the bytes of one connection (or of one burst on a serial port).
class Job {
public:
    Job(const Options& o, int number) : opt_(o), number_(number) {}

    // reply() sends status bytes back to the host.
    template <class Reply>
    void feed(const uint8_t* p, size_t n, Reply reply) {
        bytes_.insert(bytes_.end(), p, p + n);
        decoder_.on_status_request = [&](int which) {
            if (opt_.silent) return;
            const sim::StatusBytes s = sim::status_for(opt_.state);
            const uint8_t answer[] = {s.printer, s.offline, s.error, s.paper};
            reply(answer[which - 1]);
        };
        decoder_.feed(p, n);
        decoder_.on_status_request = nullptr;
    }

    bool empty() const { return bytes_.empty(); }

    void save() {
        decoder_.finish();
        // A connection that only asked for the status is not a print job.
        if (decoder_.status_requests() > 0 && decoder_.lines().empty() && decoder_.images().empty() &&
            decoder_.cuts() == 0 && decoder_.resets() == 0) {
            std::printf("[posio-sim] answered %u status request%s\n", decoder_.status_requests(),
                        decoder_.status_requests() == 1 ? "" : "s");
            std::fflush(stdout);
            return;
        }
        char name[64];
        std::snprintf(name, sizeof name, "job-%04d", number_);
        const std::string base = opt_.out + "\\" + name;
        write_file(base + ".bin", bytes_.data(), bytes_.size());
        std::printf("[posio-sim] %s: %zu bytes saved as %s.bin\n", name, bytes_.size(), base.c_str());
        std::printf("%s", decoder_.summary().c_str());
        for (size_t i = 0; i < decoder_.images().size(); ++i) {
            const auto bmp = sim::raster_to_bmp(decoder_.images()[i]);
            const std::string file = base + "-image-" + std::to_string(i + 1) + ".bmp";
            write_file(file, bmp.data(), bmp.size());
            std::printf("  image %zu written to %s\n", i + 1, file.c_str());
        }
        std::fflush(stdout);
    }

private:
    static void write_file(const std::string& path, const void* p, size_t n) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "posio-sim: cannot write %s\n", path.c_str());
            return;
        }
        std::fwrite(p, 1, n, f);
        std::fclose(f);
    }
    const Options& opt_;
    int number_;
    std::vector<uint8_t> bytes_;
    sim::Decoder decoder_;
};

// Reads at most chunk bytes at a time and pauses so that the average
// stays at rate: the host then sees a printer that takes its time.
DWORD pace(const Options& o, size_t got) {
    return o.rate ? static_cast<DWORD>(got * 1000ull / o.rate) : 0;
}

int serve_tcp(const Options& o) {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL on = TRUE;
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&on), sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(o.port);
    a.sin_addr.s_addr = inet_addr(o.bind.c_str());
    if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 8) != 0) {
        std::fprintf(stderr, "posio-sim: cannot listen on %s:%u (error %d)\n", o.bind.c_str(), o.port,
                     WSAGetLastError());
        return 2;
    }
    std::printf("[posio-sim] listening on %s:%u, state %s%s, jobs go to %s\n", o.bind.c_str(), o.port,
                sim::state_name(o.state), o.silent ? ", silent" : "", o.out.c_str());
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    int done = 0;
    for (;;) {
        if (o.timeout) {
            fd_set rd;
            FD_ZERO(&rd);
            FD_SET(l, &rd);
            long left = o.timeout * 1000L - static_cast<long>(GetTickCount() - start);
            if (left <= 0) break;
            timeval tv = {left / 1000, (left % 1000) * 1000};
            if (select(0, &rd, nullptr, nullptr, &tv) <= 0) break;
        }
        SOCKET c = accept(l, nullptr, nullptr);
        if (c == INVALID_SOCKET) break;
        Job job(o, done + 1);
        const size_t chunk = o.rate ? (o.rate / 10 > 0 ? (o.rate / 10 < 65536 ? o.rate / 10 : 65536) : 1) : 65536;
        std::vector<char> buf(chunk);
        int n;
        for (;;) {
            if (o.timeout) {
                // A host that connects and then neither sends nor closes
                // must not keep the simulator past its time.
                long left = o.timeout * 1000L - static_cast<long>(GetTickCount() - start);
                fd_set rd;
                FD_ZERO(&rd);
                FD_SET(c, &rd);
                timeval tv = {left > 0 ? left / 1000 : 0, left > 0 ? (left % 1000) * 1000 : 0};
                if (left <= 0 || select(0, &rd, nullptr, nullptr, &tv) <= 0) break;
            }
            n = recv(c, buf.data(), static_cast<int>(buf.size()), 0);
            if (n <= 0) break;
            job.feed(reinterpret_cast<uint8_t*>(buf.data()), static_cast<size_t>(n),
                     [&](uint8_t b) { send(c, reinterpret_cast<const char*>(&b), 1, 0); });
            if (DWORD ms = pace(o, static_cast<size_t>(n))) Sleep(ms);
        }
        closesocket(c);
        // A connection without bytes is a host checking that we are there.
        if (job.empty()) continue;
        job.save();
        if (o.jobs && ++done >= o.jobs) break;
        if (!o.jobs) ++done;
    }
    closesocket(l);
    WSACleanup();
    return 0;
}

int serve_com(const Options& o) {
    const std::string path = "\\\\.\\" + o.com;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "posio-sim: cannot open %s (error %lu)\n", o.com.c_str(), GetLastError());
        return 2;
    }
    // Reads return after 100 ms without a byte; 5 such gaps end a job.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = 100;
    SetCommTimeouts(h, &t);
    std::printf("[posio-sim] reading %s, jobs go to %s\n", o.com.c_str(), o.out.c_str());
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    int done = 0, quiet = 0;
    Job* job = nullptr;
    for (;;) {
        if (o.timeout && GetTickCount() - start > static_cast<DWORD>(o.timeout) * 1000) break;
        uint8_t buf[4096];
        DWORD got = 0;
        if (!ReadFile(h, buf, o.rate ? 1 : sizeof buf, &got, nullptr)) break;
        if (got == 0) {
            if (job && ++quiet >= 5) {
                job->save();
                delete job;
                job = nullptr;
                if (o.jobs && ++done >= o.jobs) break;
            }
            continue;
        }
        quiet = 0;
        if (!job) job = new Job(o, done + 1);
        job->feed(buf, got, [&](uint8_t b) {
            DWORD w = 0;
            WriteFile(h, &b, 1, &w, nullptr);
        });
        if (DWORD ms = pace(o, got)) Sleep(ms);
    }
    if (job) {
        job->save();
        delete job;
    }
    CloseHandle(h);
    return 0;
}

}  // namespace

// One connection of the pipe: every message until the host closes.
void serve_pipe_client(const Options& o, HANDLE pipe, int number, bool* had_bytes) {
    Job job(o, number);
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
        if (!ok && GetLastError() != ERROR_MORE_DATA) break;  // the host closed its end
        job.feed(buf.data(), got, [&](uint8_t b) {
            DWORD w = 0;
            WriteFile(pipe, &b, 1, &w, nullptr);
        });
        if (DWORD ms = pace(o, got)) Sleep(ms);
    }
    *had_bytes = !job.empty();
    if (*had_bytes) job.save();
}

int serve_pipe(const Options& o) {
    // Several instances, so that a host that opens again right after a
    // close (a connect probe, then the send) always finds one listening.
    const int kInstances = 4;
    std::printf("[posio-sim] serving %s, jobs go to %s\n", o.pipe.c_str(), o.out.c_str());
    std::fflush(stdout);
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    int done = 0;
    bool stop = false;
    auto worker = [&]() {
        for (;;) {
            HANDLE p = CreateNamedPipeA(o.pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, 1 << 20, 1 << 20, 0, nullptr);
            if (p == INVALID_HANDLE_VALUE) return;
            if (ConnectNamedPipe(p, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                EnterCriticalSection(&lock);
                const int number = done + 1;
                LeaveCriticalSection(&lock);
                bool had = false;
                serve_pipe_client(o, p, number, &had);
                EnterCriticalSection(&lock);
                if (had) ++done;
                if (o.jobs && done >= o.jobs) stop = true;
                LeaveCriticalSection(&lock);
            }
            DisconnectNamedPipe(p);
            CloseHandle(p);
            if (stop) return;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i) threads.emplace_back(worker);
    const DWORD start = GetTickCount();
    for (;;) {
        Sleep(50);
        EnterCriticalSection(&lock);
        const bool over = stop || (o.timeout && GetTickCount() - start > static_cast<DWORD>(o.timeout) * 1000);
        LeaveCriticalSection(&lock);
        if (over) break;
    }
    std::fflush(stdout);
    // Workers still waiting for a host are ended with the process.
    ExitProcess(0);
}

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    CreateDirectoryA(o.out.c_str(), nullptr);
    if (o.udp) {
        o.udpOptions.bind = o.bind;
        if (!sim::start_udp(o.udpOptions)) return 2;
    }
    if (!o.pipe.empty()) return serve_pipe(o);
    return o.com.empty() ? serve_tcp(o) : serve_com(o);
}
