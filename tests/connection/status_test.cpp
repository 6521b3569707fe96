// The status layer against real peers: a TCP printer, a printer behind a
// pty pair, a USB pipe printer and a parallel port of a file, each playing
// a printer in a state; a table of status cases and one of job outcomes on
// every link, and the USB port status request through its seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "connection/seams.h"
#include "connection/state.h"
#include "harness_env.h"
#include "helpers.h"
#include "printer_model.h"
#include "serial_peer.h"
#include "tcp_printer.h"
#include "usb_pipe_printer.h"

#include "posio/discovery.h"
#include "posio/status.h"
#include "status_records.h"

using fixtures::bytes;
using fixtures::seconds_of;
using State = fixtures::PrinterModel::State;
using Options = fixtures::PrinterModel::Options;

namespace {

constexpr int U = POSIO_UNKNOWN, N = POSIO_NO, Y = POSIO_YES;
// What a bound may be overrun by under Wine: a process's thread start-up
// and the close's last round trip.
constexpr double kMargin = 1.0;

Options in_state(State s) {
    Options o;
    o.state = s;
    return o;
}
Options deaf() {
    Options o;
    o.answersStatus = false;
    o.answersProcessId = false;
    return o;
}

// One printer of one link, recorded as the connection by its connect call.
class Peer {
public:
    virtual ~Peer() {}
    virtual int connect() = 0;
    // What the printer has taken in so far, once the library let go.
    virtual std::string received() = 0;
};

class NetPeer : public Peer {
public:
    explicit NetPeer(const Options& o) : printer_(o) {}
    int connect() override {
        const int rc = VARO_NetConnect("127.0.0.1", printer_.port());
        printer_.forget(1);  // the connect's probe
        return rc;
    }
    std::string received() override {
        std::string all;
        for (const auto& c : printer_.wait_connections(1, 5000)) all += c.bytes;
        return all;
    }

private:
    fixtures::TcpPrinter printer_;
};

class UsbPeer : public Peer {
public:
    explicit UsbPeer(const Options& o) : printer_(name(), o) {}
    int connect() override { return VARO_UsbConnect(printer_.narrow_path().c_str()); }
    std::string received() override {
        std::string all;
        for (const auto& m : printer_.wait_messages(1, 2000)) all += m;
        return all;
    }

private:
    static std::wstring name() {
        static int n = 0;
        return L"posio_status_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(++n);
    }
    fixtures::UsbPipePrinter printer_;
};

class SerialPeer : public Peer {
public:
    SerialPeer(const std::pair<std::string, std::string>& pair, const Options& o)
        : port_(pair.first), printer_(pair.second, o) {}
    int connect() override { return VARO_ComConnect(port_.c_str(), 115200); }
    std::string received() override {
        Sleep(200);  // the last bytes' way through the pty
        return printer_.received();
    }

private:
    std::string port_;
    fixtures::SerialPrinter printer_;
};

enum class Link { Net, Serial, Usb };
const char* name_of(Link l) { return l == Link::Net ? "network" : l == Link::Serial ? "serial" : "usb"; }

std::unique_ptr<Peer> make_peer(Link link, const Options& o) {
    switch (link) {
    case Link::Net: return std::unique_ptr<Peer>(new NetPeer(o));
    case Link::Usb: return std::unique_ptr<Peer>(new UsbPeer(o));
    case Link::Serial: {
        const auto pairs = fixtures::com_pairs();
        if (pairs.empty()) return nullptr;
        return std::unique_ptr<Peer>(new SerialPeer(pairs[0], o));
    }
    }
    return nullptr;
}

// The links of this run: serial only where the harness made pty pairs.
std::vector<Link> links() {
    std::vector<Link> l = {Link::Net, Link::Usb};
    if (!fixtures::com_pairs().empty()) l.push_back(Link::Serial);
    return l;
}

#define POSIO_NEED_SERIAL()                                    \
    do {                                                       \
        POSIO_NEED_ENV(pairs_, "POSIO_COM_PAIRS");             \
        (void)pairs_;                                          \
    } while (0)

// A job of plain text lines: no byte of it reads as a request.
std::string receipt(size_t lines) {
    std::string s = "\x1b@";
    for (size_t i = 0; i < lines; ++i) s += "a line of the receipt " + std::to_string(i) + "\n";
    return s;
}

}  // namespace

TEST(Status, EveryStateOnEveryLink) {
    POSIO_NEED_SERIAL();
    struct Case {
        const char* name;
        Options printer;
        unsigned timeoutMs;
        int rc, online, nearEnd, paperOut, coverOpen;
        unsigned answered;
    } cases[] = {
        {"online", in_state(State::Online), 0, 0, Y, N, N, N, 0xF},
        {"near-end", in_state(State::NearEnd), 0, 0, Y, Y, N, N, 0xF},
        {"paper-out", in_state(State::PaperOut), 0, 0, N, Y, Y, N, 0xF},
        {"cover-open", in_state(State::CoverOpen), 0, 0, N, N, N, Y, 0xF},
        {"offline", in_state(State::Offline), 0, 0, N, N, N, N, 0xF},
        {"answers-nothing", deaf(), 800, POSIO_RC_NO_ANSWER, U, U, U, U, 0},
    };
    for (Link link : links()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(link)) + " " + c.name);
            auto peer = make_peer(link, c.printer);
            ASSERT_EQ(peer->connect(), RC_OK);
            PosioStatus s = blank_status();
            int rc = -1;
            const double took = seconds_of([&] { rc = POSIO_ReadStatus(&s, c.timeoutMs); });
            EXPECT_EQ(rc, c.rc);
            EXPECT_EQ(s.online, c.online);
            EXPECT_EQ(s.paperNearEnd, c.nearEnd);
            EXPECT_EQ(s.paperOut, c.paperOut);
            EXPECT_EQ(s.coverOpen, c.coverOpen);
            EXPECT_EQ(s.answered & 0xF, c.answered);
            const std::string want =
                c.answered ? fixtures::PrinterModel::status_bytes(c.printer.state) : std::string(4, '\0');
            EXPECT_EQ(std::string(reinterpret_cast<char*>(s.raw), 4), want);
            EXPECT_LT(took, (c.timeoutMs ? c.timeoutMs : 2000) / 1000.0 + kMargin);
            // One open of the link, the four requests one at a time.
            EXPECT_EQ(peer->received(), std::string("\x10\x04\x01\x10\x04\x02\x10\x04\x03\x10\x04\x04", 12));
        }
    }
}

namespace {
Options slow(State s, unsigned delayMs) {
    Options o = in_state(s);
    o.answerDelayMs = delayMs;
    return o;
}

// Every answered part of s holds the byte the printer gives for that
// request: none is another request's answer.
void expect_labelled(const PosioStatus& s, State state) {
    const std::string want = fixtures::PrinterModel::status_bytes(state);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        if (s.answered & (1u << (n - 1))) {
            EXPECT_EQ(s.raw[n - 1], static_cast<unsigned char>(want[n - 1]));
        } else {
            EXPECT_EQ(s.raw[n - 1], 0);
        }
    }
}
}  // namespace

// A printer that answers each request after its share of the bound: its
// answers come while later requests wait, and each is still taken as the
// answer to its own request (the printer-status byte never read as the
// offline cause), in the order the printer gives them.
TEST(Status, LateAnswersKeepTheirRequests) {
    POSIO_NEED_SERIAL();
    for (Link link : links()) {
        SCOPED_TRACE(name_of(link));
        // 1200 ms: each request's share is about 300 ms, each answer 500 ms
        // behind the one before it. The answer to DLE EOT 1 comes while
        // DLE EOT 2 waits, that to 2 while 4 waits.
        auto peer = make_peer(link, slow(State::PaperOut, 500));
        ASSERT_EQ(peer->connect(), RC_OK);
        PosioStatus s = blank_status();
        EXPECT_EQ(POSIO_ReadStatus(&s, 1200), 0);
        EXPECT_TRUE(s.answered & POSIO_ANSWER_PRINTER) << s.answered;
        expect_labelled(s, State::PaperOut);
        EXPECT_EQ(s.online, N);
        EXPECT_NE(s.paperFeedButton, Y) << "an answer to DLE EOT 1 read as DLE EOT 2's";
        EXPECT_NE(s.unrecoverableError, Y) << "an answer to DLE EOT 2 read as DLE EOT 3's";
    }
}

// A host's own record names the link; the recorded connection stays.
TEST(Status, ANamedLinkLeavesTheRecordedConnectionAlone) {
    fixtures::TcpPrinter recorded(in_state(State::Online)), named(in_state(State::PaperOut));
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", recorded.port()), RC_OK);
    _t_CONFIG_STATE before;
    std::memcpy(static_cast<void*>(&before), &g_configState, sizeof before);
    PrinterEnetParamInfo p = fixtures::loopback_record(named.port());
    _t_CONFIG_STATE link{};
    link.portType = PORT_NET;
    link.portSetting = &p;
    PosioStatus s = blank_status();
    EXPECT_EQ(POSIO_ReadLinkStatus(&link, &s, 0), 0);
    EXPECT_EQ(s.paperOut, Y);
    EXPECT_EQ(std::memcmp(&before, &g_configState, sizeof before), 0);
    EXPECT_EQ(POSIO_ReadStatus(&s, 0), 0);
    EXPECT_EQ(s.paperOut, N) << "the recorded printer";

    // Records the call cannot use, refused before anything is opened.
    link.portSetting = nullptr;
    EXPECT_EQ(POSIO_ReadLinkStatus(&link, &s, 0), POSIO_RC_BAD_ARGUMENT);
    EXPECT_EQ(POSIO_ReadLinkStatus(nullptr, &s, 0), POSIO_RC_BAD_ARGUMENT);
    link.portType = PORT_NONE;
    EXPECT_EQ(POSIO_ReadLinkStatus(&link, &s, 0), RC_NO_DEVICE);
    link.portType = PORT_NET;
    link.portSetting = &p;
    EXPECT_EQ(POSIO_ReadLinkStatus(&link, nullptr, 0), POSIO_RC_BAD_ARGUMENT);
    s.size = sizeof s - 1;
    EXPECT_EQ(POSIO_ReadLinkStatus(&link, &s, 0), POSIO_RC_BAD_ARGUMENT);
    PosioJob j = blank_job();
    j.size = sizeof j - 4;
    EXPECT_EQ(POSIO_SendJob(bytes("x"), 1, 0, 0, &j), POSIO_RC_BAD_ARGUMENT);
    EXPECT_EQ(POSIO_SendJob(nullptr, 1, 0, 0, nullptr), POSIO_RC_BAD_ARGUMENT);
}

// A parallel port of a file has no way back: nothing answers, and nothing
// is called online.
TEST(Status, AParallelPortWithoutAnAnswer) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    // Empty: a read after the requests would give what earlier tests left.
    HANDLE f = CreateFileW(fixtures::unix_to_wine_path(file).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    ASSERT_EQ(VARO_LptConnect("LPT7"), RC_OK);
    PosioStatus s = blank_status();
    EXPECT_EQ(POSIO_ReadStatus(&s, 800), POSIO_RC_NO_ANSWER);
    EXPECT_EQ(s.online, U);
    EXPECT_EQ(s.answered, 0u);
    PosioJob j = blank_job();
    EXPECT_EQ(POSIO_SendJob(bytes("\x1b@lpt\n"), 6, 0, 1000, &j), POSIO_RC_NO_ANSWER);
    EXPECT_EQ(j.outcome, unsigned(POSIO_JOB_NO_ANSWER));
    EXPECT_EQ(j.bytesSent, 6u);
}

TEST(Job, OutcomesOnEveryLink) {
    POSIO_NEED_SERIAL();
    Options stops = in_state(State::Online);
    stops.paperOutAfter = 300;
    Options ignoresId = in_state(State::Online);
    ignoresId.answersProcessId = false;
    struct Case {
        const char* name;
        Options printer;
        unsigned flags, timeoutMs;
        unsigned outcome;
        int rc;
        bool dataArrives;
    } cases[] = {
        {"confirmed", in_state(State::Online), POSIO_JOB_CHECK_FIRST, 0, POSIO_JOB_PRINTED, 0, true},
        {"confirmed near end", in_state(State::NearEnd), POSIO_JOB_CHECK_FIRST, 0,
         POSIO_JOB_PRINTED, 0, true},
        {"refused: paper out", in_state(State::PaperOut), POSIO_JOB_CHECK_FIRST, 0,
         POSIO_JOB_NOT_SENT, POSIO_RC_PAPER_OUT, false},
        {"refused: cover open", in_state(State::CoverOpen), POSIO_JOB_CHECK_FIRST, 0,
         POSIO_JOB_NOT_SENT, POSIO_RC_COVER_OPEN, false},
        {"refused: offline", in_state(State::Offline), POSIO_JOB_CHECK_FIRST, 0,
         POSIO_JOB_NOT_SENT, POSIO_RC_OFFLINE, false},
        {"stopped: paper ran out", stops, 0, 4000, POSIO_JOB_STOPPED, POSIO_RC_PAPER_OUT, true},
        // 4 s: the last read's quarter leaves each request a share that a
        // serial answer (a 50 ms read interval each way) fits in.
        {"unconfirmed", ignoresId, 0, 4000, POSIO_JOB_SENT_UNCONFIRMED, POSIO_RC_UNCONFIRMED, true},
        {"no answer", deaf(), POSIO_JOB_CHECK_FIRST, 1500, POSIO_JOB_NO_ANSWER, POSIO_RC_NO_ANSWER,
         true},
    };
    const std::string job = receipt(30);  // about 800 bytes
    for (Link link : links()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(link)) + " " + c.name);
            auto peer = make_peer(link, c.printer);
            ASSERT_EQ(peer->connect(), RC_OK);
            PosioJob j = blank_job();
            int rc = -1;
            const double took = seconds_of([&] {
                rc = POSIO_SendJob(bytes(job), static_cast<unsigned>(job.size()), c.flags,
                                   c.timeoutMs, &j);
            });
            std::printf("%s %s: %d, outcome %u after %u ms\n", name_of(link), c.name, rc,
                        j.outcome, j.elapsedMs);
            EXPECT_EQ(rc, c.rc);
            EXPECT_EQ(j.result, c.rc);
            EXPECT_EQ(j.outcome, c.outcome);
            EXPECT_EQ(j.bytesSent, c.dataArrives ? job.size() : 0u);
            EXPECT_EQ(j.jobId, 0u);
            EXPECT_LT(took, (c.timeoutMs ? c.timeoutMs : 30000) / 1000.0 + kMargin);
            const std::string got = peer->received();
            EXPECT_EQ(got.find(job) != std::string::npos, c.dataArrives) << got.size() << " bytes";
            if (c.flags & POSIO_JOB_CHECK_FIRST) {
                EXPECT_EQ(got.compare(0, 12, std::string("\x10\x04\x01\x10\x04\x02\x10\x04\x03\x10\x04\x04", 12)), 0);
            } else {
                EXPECT_EQ(j.statusBefore.answered, 0u);
                EXPECT_EQ(j.statusBefore.online, U);
            }
            if (c.outcome == POSIO_JOB_NOT_SENT) {
                EXPECT_EQ(j.statusBefore.answered, 0xFu);
            }
            if (c.outcome == POSIO_JOB_STOPPED) {
                EXPECT_EQ(j.statusAfter.paperOut, Y);
            }
            if (c.outcome == POSIO_JOB_SENT_UNCONFIRMED) {
                EXPECT_EQ(j.statusAfter.answered, 0xFu);
                EXPECT_EQ(j.statusAfter.online, Y);
            }
            if (c.outcome == POSIO_JOB_NO_ANSWER) {
                EXPECT_EQ(j.statusAfter.online, U);
            }
        }
    }
}

// A slow printer near its paper end: the check's last answer (the paper
// sensor's, near end) comes only once the job's polls have begun. It is
// the check's, not the answer to a poll's DLE EOT 2 (where it would read as
// the cover open and stop the job), and the job is confirmed.
TEST(Job, LateAnswersOfTheCheckStayTheChecks) {
    POSIO_NEED_SERIAL();
    const std::string job = receipt(3);
    for (Link link : links()) {
        SCOPED_TRACE(name_of(link));
        auto peer = make_peer(link, slow(State::NearEnd, 600));
        ASSERT_EQ(peer->connect(), RC_OK);
        PosioJob j = blank_job();
        EXPECT_EQ(POSIO_SendJob(bytes(job), static_cast<unsigned>(job.size()), POSIO_JOB_CHECK_FIRST,
                                8000, &j),
                  0);
        EXPECT_EQ(j.outcome, unsigned(POSIO_JOB_PRINTED));
        EXPECT_NE(j.statusBefore.coverOpen, Y);
        expect_labelled(j.statusBefore, State::NearEnd);
        EXPECT_NE(j.statusAfter.coverOpen, Y);
        expect_labelled(j.statusAfter, State::NearEnd);
        EXPECT_NE(peer->received().find(job), std::string::npos);
    }
}

// A link that fails gives its own code, from the status read and the job.
TEST(Job, LinkErrors) {
    POSIO_NEED_SERIAL();
    PosioStatus s = blank_status();
    PosioJob j = blank_job();
    {
        auto gone = std::unique_ptr<NetPeer>(new NetPeer(in_state(State::Online)));
        ASSERT_EQ(gone->connect(), RC_OK);
        gone.reset();  // the printer stops listening
        EXPECT_EQ(POSIO_ReadStatus(&s, 0), RC_NET_CONNECT);
        EXPECT_EQ(POSIO_SendJob(bytes("x"), 1, 0, 0, &j), RC_NET_CONNECT);
        EXPECT_EQ(j.outcome, unsigned(POSIO_JOB_LINK_ERROR));
        EXPECT_EQ(j.bytesSent, 0u);
    }
    {
        auto gone = std::unique_ptr<UsbPeer>(new UsbPeer(in_state(State::Online)));
        ASSERT_EQ(gone->connect(), RC_OK);
        gone.reset();
        EXPECT_EQ(POSIO_ReadStatus(&s, 0), RC_USB_OPEN);
        EXPECT_EQ(POSIO_SendJob(bytes("x"), 1, 0, 0, &j), RC_USB_OPEN);
        EXPECT_EQ(j.outcome, unsigned(POSIO_JOB_LINK_ERROR));
    }
    {
        const auto pair = fixtures::com_pairs()[0];
        ComParam bad = {9600, 3, 0, 0, 0};  // 3 data bits: the port refuses them
        ASSERT_EQ(VARO_ComConnect2(pair.first.c_str(), &bad), RC_OK);
        EXPECT_EQ(POSIO_ReadStatus(&s, 0), RC_COM_SETTING);
        EXPECT_EQ(POSIO_SendJob(bytes("x"), 1, 0, 0, &j), RC_COM_SETTING);
        EXPECT_EQ(j.outcome, unsigned(POSIO_JOB_LINK_ERROR));
    }
    {
        // A printer that closes as the first bytes come.
        fixtures::TcpPrinter closes(fixtures::TcpPrinter::Mode::CloseWithoutAnswer);
        ASSERT_EQ(VARO_NetConnect("127.0.0.1", closes.port()), RC_OK);
        EXPECT_EQ(POSIO_ReadStatus(&s, 0), RC_NET_RECV);
        EXPECT_EQ(s.answered, 0u);
    }
    {
        const _t_CONFIG_STATE none{};
        {
            posio::StateLock lock;
            posio::clear_state(&g_configState);
        }
        EXPECT_EQ(POSIO_ReadStatus(&s, 0), RC_NO_DEVICE);
        EXPECT_EQ(POSIO_SendJob(bytes("x"), 1, 0, 0, &j), RC_NO_DEVICE);
        EXPECT_EQ(j.outcome, unsigned(POSIO_JOB_NOT_SENT));
        (void)none;
    }
}

// Wine has no usbprint driver, so the port status request fails on every
// device path (the pipe printer's included); through the seam a device
// that answers it is shown.
namespace {
uint8_t g_portByte = 0;
DWORD g_ioctl = 0;
BOOL WINAPI fake_ioctl(HANDLE, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize,
                       LPDWORD returned, LPOVERLAPPED) {
    g_ioctl = code;
    if (outSize < 1) return FALSE;
    *static_cast<uint8_t*>(out) = g_portByte;
    *returned = 1;
    return TRUE;
}
}  // namespace

TEST(Status, UsbPortStatusRequest) {
    {
        // The platform's own answer: none.
        UsbPeer peer(in_state(State::Online));
        ASSERT_EQ(peer.connect(), RC_OK);
        PosioStatus s = blank_status();
        EXPECT_EQ(POSIO_ReadStatus(&s, 0), 0);
        EXPECT_EQ(s.answered, 0xFu) << "DLE EOT only";
        EXPECT_EQ(s.usbPortStatus, 0u);
    }
    posio::ConnectionSeamsOverride restore{posio::connection_seams()};
    posio::connection_seams().status.deviceIoControl = fake_ioctl;
    struct Case {
        Options printer;
        uint8_t port;
        int rc, online, paperOut;
        unsigned answered;
    } cases[] = {
        {deaf(), 0x38, 0, U, Y, POSIO_ANSWER_USB_PORT},  // paper empty, answers no DLE EOT
        {deaf(), 0x08, 0, N, N, POSIO_ANSWER_USB_PORT},  // not selected
        {in_state(State::Online), 0x18, 0, Y, N, POSIO_ANSWER_USB_PORT | 0xF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.port));
        UsbPeer peer(c.printer);
        ASSERT_EQ(peer.connect(), RC_OK);
        PosioStatus s = blank_status();
        g_portByte = c.port;
        g_ioctl = 0;
        EXPECT_EQ(POSIO_ReadStatus(&s, 800), c.rc);
        EXPECT_EQ(g_ioctl, 0x220030u) << "IOCTL_USBPRINT_GET_LPT_STATUS";
        EXPECT_EQ(s.answered, c.answered);
        EXPECT_EQ(s.usbPortStatus, c.port);
        EXPECT_EQ(s.online, c.online);
        EXPECT_EQ(s.paperOut, c.paperOut);
    }
    // Not asked on other links.
    fixtures::TcpPrinter net(in_state(State::Online));
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", net.port()), RC_OK);
    PosioStatus s = blank_status();
    g_ioctl = 0;
    EXPECT_EQ(POSIO_ReadStatus(&s, 0), 0);
    EXPECT_EQ(g_ioctl, 0u);
}

// The contract's send and query on the same printer: unchanged by the
// status layer (no process-ID request, no DLE EOT of their own).
TEST(Job, TheContractsSendStaysAsItWas) {
    fixtures::TcpPrinter printer(in_state(State::Online));
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port()), RC_OK);
    printer.forget(1);
    const std::string job = receipt(3);
    ASSERT_EQ(VARO_SendCmd(bytes(job), static_cast<unsigned>(job.size())), RC_OK);
    const auto got = printer.wait_connections(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, job);
}

// The README's example, as built (confirm.exe beside this program),
// against a printer that confirms and one that is out of paper.
namespace {
int run_example(unsigned short port, std::string* out) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.erase(dir.find_last_of(L'\\') + 1);
    const std::wstring log = dir + L"confirm-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    std::wstring cmd = L"\"" + dir + L"confirm.exe\" 127.0.0.1 " + std::to_wstring(port);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = file;
    PROCESS_INFORMATION pi = {};
    DWORD code = static_cast<DWORD>(-1);
    if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(file);
    out->clear();
    HANDLE in = CreateFileW(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char buf[4096];
    DWORD n = 0;
    if (in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &n, nullptr)) out->assign(buf, n);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    DeleteFileW(log.c_str());
    return static_cast<int>(code);
}
}  // namespace

TEST(Example, TheReadmeHostChecksStatusAndPrintsWithConfirmation) {
    std::string out;
    {
        fixtures::TcpPrinter printer(in_state(State::Online));
        EXPECT_EQ(run_example(printer.port(), &out), 0) << out;
        EXPECT_NE(out.find("status 0: online yes, paper out no"), std::string::npos) << out;
        EXPECT_NE(out.find("printed, confirmed by the printer"), std::string::npos) << out;
        const auto got = printer.wait_connections(3);  // the probe, the status, the job
        ASSERT_EQ(got.size(), 3u);
        EXPECT_NE(got[2].bytes.find("Printed, and confirmed"), std::string::npos);
    }
    fixtures::TcpPrinter empty(in_state(State::PaperOut));
    EXPECT_EQ(run_example(empty.port(), &out), 2) << out;
    EXPECT_NE(out.find("paper out yes"), std::string::npos) << out;
    EXPECT_NE(out.find("not sent: " + std::to_string(POSIO_RC_PAPER_OUT)), std::string::npos) << out;
}
