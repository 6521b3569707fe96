// posio-sim: a receipt printer for people without one on their desk.
// It listens on a TCP port (or reads a COM port, or serves a pipe that
// stands in for a USB printer), answers status requests from a state you
// choose (and change on standard input), saves every job, prints what the
// job would have printed, draws it as a PNG and writes each picture as a
// 1-bit BMP. Real-time requests are answered as they arrive; the job is
// taken in at the printer's pace (--rate), and the requests within it
// (GS ( H among them) are answered once all before them was taken in.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "escpos.h"
#include "intake.h"
#include "preview.h"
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
    bool noProcessId = false;     // ignore GS ( H, as older printers do
    sim::Roll roll;             // where the paper runs out in each job
    int jobs = 0;                 // exit after this many jobs; 0 = run on
    int timeout = 0;              // exit after this many seconds; 0 = run on
    bool udp = false;             // also answer searches, scans and configuration requests
    sim::UdpOptions udpOptions;
};

void usage() {
    std::printf(
        "usage: posio-sim [--bind ADDR] [--port N] [--com NAME] [--out DIR]\n"
        "                 [--state online|near-end|paper-out|cover-open|offline]\n"
        "                 [--rate BYTES_PER_S] [--silent] [--no-process-id] [--jobs N] [--timeout S]\n"
        "                 [--paper-out-after BYTES | --paper-out-after-lines LINES]\n"
        "                 [--udp [--mac AA:BB:CC:DD:EE:FF]] [--usb-pipe NAME]\n"
        "Listens on ADDR:N (default 127.0.0.1:9100) or reads COM port NAME, saves each\n"
        "job in DIR, prints a summary of it and writes its raster images as BMP files.\n"
        "--udp also answers network searches (UDP 1460), verified scans and configuration\n"
        "requests (UDP 1461) on ADDR, reporting ADDR as the printer's address.\n"
        "--usb-pipe serves a named pipe (\\\\.\\pipe\\...) that the library opens as it opens\n"
        "a USB printer's device path: a printer for --usb tests without USB.\n"
        "A state name on standard input (such as paper-out) changes the state; hosts that\n"
        "enabled automatic status back hear of it. Jobs are numbered on from the highest\n"
        "job-NNNN in DIR; each gets its .bin, a .png preview and a .bmp per picture.\n"
        "Real-time requests (DLE EOT, DLE DC4 7) are answered as they arrive; the job is\n"
        "taken in at --rate, and GS ( H is answered once all before it was taken in.\n"
        "Out of paper, cover open or offline, nothing is taken in and the job waits.\n"
        "--paper-out-after: the paper runs out once that many bytes (or printed lines)\n"
        "of a job were taken in and more follows: the state becomes paper-out (hosts\n"
        "that enabled automatic status back hear of it) and the rest is not printed.\n"
        "--no-process-id ignores GS ( H; --silent answers nothing at all.\n");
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
        else if (a == "--no-process-id") o->noProcessId = true;
        else if ((a == "--paper-out-after" || a == "--paper-out-after-lines") && (v = next(a.c_str()))) {
            const unsigned long long n = std::strtoull(v, nullptr, 10);
            if (n == 0) {
                std::fprintf(stderr, "posio-sim: %s takes a number above 0\n", a.c_str());
                return false;
            }
            if (a == "--paper-out-after") o->roll.bytes = n;
            else o->roll.lines = static_cast<unsigned>(n);
        }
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

// The printer's state: chosen with --state, changed by a line on standard
// input ("paper-out", "online", ...). Connections that enabled automatic
// status back are told of every change.
std::mutex g_stateLock;
sim::PrinterState g_state = sim::PrinterState::Online;
std::atomic<unsigned> g_stateVersion{0};

sim::PrinterState current_state() {
    std::lock_guard<std::mutex> hold(g_stateLock);
    return g_state;
}

void set_state(sim::PrinterState s) {
    {
        std::lock_guard<std::mutex> hold(g_stateLock);
        g_state = s;
    }
    ++g_stateVersion;
    std::printf("[posio-sim] state now %s\n", sim::state_name(s));
    std::fflush(stdout);
}

void read_state_changes() {
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string t(line);
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
        if (t.empty()) continue;
        sim::PrinterState s;
        if (!sim::parse_state(t, &s)) {
            std::fprintf(stderr, "posio-sim: unknown state '%s' (online, near-end, paper-out, cover-open, offline)\n",
                         t.c_str());
            continue;
        }
        set_state(s);
    }
}

// Job numbers go on from the highest in the output folder, so that no job
// overwrites another (or sits beside the pictures of an older one), across
// modes, connections and runs.
std::mutex g_numberLock;
int g_lastNumber = 0;

void find_last_number(const std::string& dir) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "\\job-*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        int n = 0;
        if (std::sscanf(f.cFileName, "job-%d", &n) == 1 && n > g_lastNumber) g_lastNumber = n;
    } while (FindNextFileA(h, &f));
    FindClose(h);
}

int next_number() {
    std::lock_guard<std::mutex> hold(g_numberLock);
    return ++g_lastNumber;
}

// One link to a host: a TCP connection, a pipe connection, or the serial
// port. Automatic status back stays enabled on it across jobs.
struct Session {
    explicit Session(std::function<void(const uint8_t*, size_t)> s)
        : send(std::move(s)), told(current_state()), version(g_stateVersion) {}
    // A session that answers through a file handle (a serial port, a pipe).
    static Session over(HANDLE h) {
        return Session([h](const uint8_t* p, size_t n) {
            DWORD w = 0;
            WriteFile(h, p, static_cast<DWORD>(n), &w, nullptr);
        });
    }

    std::function<void(const uint8_t*, size_t)> send;
    uint8_t asb = 0;  // GS a n
    sim::PrinterState told;
    unsigned version;

    // Tells the host of a state change that it asked to hear of.
    void poll(const Options& o) {
        const unsigned v = g_stateVersion;
        if (v == version) return;
        version = v;
        const sim::PrinterState now = current_state();
        if (asb && !o.silent && sim::asb_changed(told, now, asb)) {
            const auto b = sim::asb_for(now);
            send(b.data(), b.size());
        }
        told = now;
    }
};

// One job: the bytes of one connection (or of one burst on a serial port).
class Job {
public:
    Job(const Options& o, Session* s) : opt_(o), session_(s), intake_(o.roll) {
        intake_.on_request = [this](const sim::Request& r) { answer(r); };
    }

    // Bytes as they arrive: real-time requests are answered at once.
    void receive(const uint8_t* p, size_t n) { intake_.receive(p, n); }

    // Takes in at most max of the waiting bytes, while the state lets the
    // printer print; the paper may run out on the way.
    size_t print(size_t max) {
        const size_t n = intake_.take(max, sim::prints(current_state()));
        if (intake_.ran_out() && !toldOut_) {
            toldOut_ = true;
            std::printf("[posio-sim] the paper ran out after %llu bytes of the job\n",
                        static_cast<unsigned long long>(intake_.taken()));
            set_state(sim::PrinterState::PaperOut);
        }
        return n;
    }
    size_t waiting() const { return intake_.waiting(); }
    bool empty() const { return intake_.bytes().empty(); }

    void save() {
        sim::Decoder& d = intake_.decoder();
        d.finish();
        const std::vector<uint8_t>& bytes = intake_.bytes();
        // A connection that only asked for the status (or set things and
        // printed nothing) is not a print job.
        if (!d.prints() && !intake_.waiting_prints()) {
            std::printf("[posio-sim] answered %u status request%s (%zu bytes, not a job)\n", intake_.answered(),
                        intake_.answered() == 1 ? "" : "s", bytes.size());
            if (d.unknown()) std::printf("%s", d.summary().c_str());
            std::fflush(stdout);
            return;
        }
        char name[64];
        std::snprintf(name, sizeof name, "job-%04d", next_number());
        const std::string base = opt_.out + "\\" + name;
        write_file(base + ".bin", bytes.data(), bytes.size());
        std::string text = "[posio-sim] " + std::string(name) + ": " + std::to_string(bytes.size()) +
                           " bytes saved as " + base + ".bin\n";
        if (intake_.waiting())
            text += "  " + std::to_string(intake_.waiting()) + " of them not printed: " +
                    (intake_.ran_out() ? "the paper ran out after " + std::to_string(intake_.taken())
                                       : "the printer was " + std::string(sim::state_name(current_state())) + " after " +
                                             std::to_string(intake_.taken())) +
                    "\n";
        text += d.summary();
        for (size_t i = 0; i < d.images().size() && i < 100; ++i) {
            const auto bmp = sim::raster_to_bmp(d.images()[i]);
            const std::string file = base + "-image-" + std::to_string(i + 1) + ".bmp";
            if (write_file(file, bmp.data(), bmp.size()))
                text += "  image " + std::to_string(i + 1) + " written to " + file + "\n";
        }
        sim::RenderReport report;
        const auto png = sim::preview_png(d, 576, &report);
        if (!png.empty() && write_file(base + ".png", png.data(), png.size()))
            text += sim::preview_notes(report, base + ".png");
        std::printf("%s", text.c_str());
        std::fflush(stdout);
    }

private:
    void answer(const sim::Request& r) {
        if (opt_.silent) return;
        const sim::PrinterState st = current_state();
        std::vector<uint8_t> out;
        switch (r.kind) {
        case sim::Request::RealTimeStatus: {
            const sim::StatusBytes s = sim::status_for(st);
            const uint8_t answers[] = {s.printer, s.offline, s.error, s.paper};
            out = {answers[r.n - 1]};
            break;
        }
        case sim::Request::NamedStatus: out = sim::named_status_answer(st, r.n); break;
        case sim::Request::TransmitStatus: out = sim::gs_r_answer(st, r.n); break;
        case sim::Request::PrinterId: out = sim::gs_i_answer(r.n); break;
        case sim::Request::PaperSensor: out = {sim::esc_v_answer(st)}; break;
        case sim::Request::DrawerSensor: out = {0x00}; break;
        case sim::Request::ProcessId:
            if (opt_.noProcessId) break;
            out = {0x37, 0x22};
            out.insert(out.end(), r.echo.begin(), r.echo.end());
            out.push_back(0x00);
            break;
        case sim::Request::AutoStatusBack:
            // Enabling sends the first block at once; later blocks follow
            // the changes of state.
            session_->asb = r.n;
            session_->told = st;
            session_->version = g_stateVersion;
            if (r.n) out = sim::asb_for(st);
            break;
        }
        if (!out.empty()) session_->send(out.data(), out.size());
    }

    static bool write_file(const std::string& path, const void* p, size_t n) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "posio-sim: cannot write %s\n", path.c_str());
            return false;
        }
        const bool ok = std::fwrite(p, 1, n, f) == n;
        return std::fclose(f) == 0 && ok;
    }
    const Options& opt_;
    Session* session_;
    sim::Intake intake_;
    bool toldOut_ = false;
};

// The print side's pace: --rate bytes a second on average, in steps of at
// most a tenth of a second's worth; everything at once without a rate.
class Pace {
public:
    explicit Pace(unsigned rate) : rate_(rate), last_(GetTickCount()) {}
    size_t allowance() {
        if (!rate_) return SIZE_MAX;
        const DWORD now = GetTickCount();
        const double most = rate_ / 10.0 > 1.0 ? rate_ / 10.0 : 1.0;
        credit_ += double(now - last_) * rate_ / 1000.0;
        if (credit_ > most) credit_ = most;
        last_ = now;
        return static_cast<size_t>(credit_);
    }
    void used(size_t n) {
        if (rate_) credit_ -= double(n);
    }

private:
    unsigned rate_;
    DWORD last_;
    double credit_ = 0;
};

// The printer's receive buffer: while it prints, a host whose bytes fill
// it waits (a slow printer slows the host); while it cannot print, the
// link is still read, for the real-time requests, and the job waits.
const size_t kReceiveBuffer = 4096;

bool buffer_full(const Job& job) { return job.waiting() >= kReceiveBuffer && sim::prints(current_state()); }

// Prints at the pace until at most keep bytes wait, or the printer stops.
void print_down_to(Job& job, Pace& pace, size_t keep) {
    while (job.waiting() > keep && sim::prints(current_state())) {
        pace.used(job.print(pace.allowance()));
        if (job.waiting() > keep) Sleep(10);
    }
}

// Waits up to ms for the socket to have bytes; false on a time-out.
bool readable(SOCKET c, long ms) {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(c, &rd);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &rd, nullptr, nullptr, &tv) > 0;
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
                sim::state_name(current_state()), o.silent ? ", silent" : "", o.out.c_str());
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    auto left_ms = [&]() -> long {
        return o.timeout ? o.timeout * 1000L - static_cast<long>(GetTickCount() - start) : 1L << 30;
    };
    int done = 0;
    for (;;) {
        if (o.timeout) {
            const long left = left_ms();
            if (left <= 0 || !readable(l, left)) break;
        }
        SOCKET c = accept(l, nullptr, nullptr);
        if (c == INVALID_SOCKET) break;
        Session session([c](const uint8_t* p, size_t n) {
            send(c, reinterpret_cast<const char*>(p), static_cast<int>(n), 0);
        });
        Job job(o, &session);
        Pace pace(o.rate);
        std::vector<char> buf(65536);
        for (bool open = true;;) {
            // A host that connects and then neither sends nor closes must
            // not keep the simulator past its time; while it waits, it
            // hears of changes of state.
            const long left = left_ms();
            if (left <= 0) break;
            if (job.waiting()) pace.used(job.print(pace.allowance()));
            const bool printing = job.waiting() && sim::prints(current_state());
            if (!open) {  // the host is done; the printer prints on what it holds
                if (!printing) break;
                Sleep(10);
                continue;
            }
            const long wait = printing ? 10 : 100;
            if (buffer_full(job) || !readable(c, left < wait ? left : wait)) {
                if (buffer_full(job)) Sleep(10);
                session.poll(o);
                continue;
            }
            const size_t room = printing ? kReceiveBuffer - job.waiting() : buf.size();
            const int n = recv(c, buf.data(), static_cast<int>(room < buf.size() ? room : buf.size()), 0);
            if (n <= 0) {
                open = false;
                continue;
            }
            job.receive(reinterpret_cast<uint8_t*>(buf.data()), static_cast<size_t>(n));
            session.poll(o);
        }
        closesocket(c);
        // A connection without bytes is a host checking that we are there.
        if (job.empty()) continue;
        job.save();
        if (o.jobs && ++done >= o.jobs) break;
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
    std::printf("[posio-sim] reading %s, state %s%s, jobs go to %s\n", o.com.c_str(),
                sim::state_name(current_state()), o.silent ? ", silent" : "", o.out.c_str());
    std::fflush(stdout);
    Session session = Session::over(h);
    Pace pace(o.rate);
    const DWORD start = GetTickCount();
    int done = 0, quiet = 0;
    std::unique_ptr<Job> job;
    for (;;) {
        if (o.timeout && GetTickCount() - start > static_cast<DWORD>(o.timeout) * 1000) break;
        if (job && job->waiting()) pace.used(job->print(pace.allowance()));
        if (job && buffer_full(*job)) {
            Sleep(10);
            session.poll(o);
            continue;
        }
        uint8_t buf[4096];
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) break;
        session.poll(o);
        if (got == 0) {
            // Quiet while nothing is left to print: the burst is over.
            const bool printing = job && job->waiting() && sim::prints(current_state());
            if (job && !printing && ++quiet >= 5) {
                job->save();
                job.reset();
                if (o.jobs && ++done >= o.jobs) break;
            }
            continue;
        }
        quiet = 0;
        if (!job) job.reset(new Job(o, &session));
        job->receive(buf, got);
    }
    if (job) job->save();
    CloseHandle(h);
    return 0;
}

}  // namespace

// One connection of the pipe: every message until the host closes.
void serve_pipe_client(const Options& o, HANDLE pipe, bool* had_bytes) {
    Session session = Session::over(pipe);
    Job job(o, &session);
    Pace pace(o.rate);
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
        if (!ok && GetLastError() != ERROR_MORE_DATA) break;  // the host closed its end
        job.receive(buf.data(), got);
        print_down_to(job, pace, kReceiveBuffer);
    }
    print_down_to(job, pace, 0);
    *had_bytes = !job.empty();
    if (*had_bytes) job.save();
}

int serve_pipe(const Options& o) {
    // Several instances, so that a host that opens again right after a
    // close (a connect probe, then the send) always finds one listening.
    const int kInstances = 4;
    std::printf("[posio-sim] serving %s, state %s%s, jobs go to %s\n", o.pipe.c_str(),
                sim::state_name(current_state()), o.silent ? ", silent" : "", o.out.c_str());
    std::fflush(stdout);
    std::mutex lock;
    int done = 0;
    bool stop = false;
    auto worker = [&]() {
        for (;;) {
            HANDLE p = CreateNamedPipeA(o.pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, 1 << 20, 1 << 20, 0, nullptr);
            if (p == INVALID_HANDLE_VALUE) return;
            if (ConnectNamedPipe(p, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                bool had = false;
                serve_pipe_client(o, p, &had);
                std::lock_guard<std::mutex> hold(lock);
                if (had) ++done;
                if (o.jobs && done >= o.jobs) stop = true;
            }
            DisconnectNamedPipe(p);
            CloseHandle(p);
            std::lock_guard<std::mutex> hold(lock);
            if (stop) return;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i) threads.emplace_back(worker);
    const DWORD start = GetTickCount();
    for (;;) {
        Sleep(50);
        std::lock_guard<std::mutex> hold(lock);
        const bool over = stop || (o.timeout && GetTickCount() - start > static_cast<DWORD>(o.timeout) * 1000);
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
    find_last_number(o.out);
    g_state = o.state;
    std::thread(read_state_changes).detach();
    if (o.udp) {
        o.udpOptions.bind = o.bind;
        if (!sim::start_udp(o.udpOptions)) return 2;
    }
    if (!o.pipe.empty()) return serve_pipe(o);
    return o.com.empty() ? serve_tcp(o) : serve_com(o);
}
