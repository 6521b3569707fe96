// The C++ host of host.cpp, built by clang in MSVC mode against posio.lib
// (msvc_host.exe) and by mingw-w64 against libposio.dll.a (mingw_host.exe),
// run against real printers: a TCP printer on loopback, the printer's end of
// a pty pair behind a COM port, and a named pipe that stands in for a USB
// device path. Each host reports its own checks; this test checks what
// reached the printers, the BMP file the host saved, and that the host
// called every plain export of the module definition.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "harness_env.h"
#include "helpers.h"
#include "module_definition.h"
#include "serial_peer.h"
#include "tcp_printer.h"
#include "usb_pipe_printer.h"

namespace {

std::wstring beside_this_program(const std::wstring& name) {
    const std::wstring self = fixtures::this_program();
    return self.substr(0, self.find_last_of(L"\\/") + 1) + name;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::string file_bytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The printer's end of the serial line: answers the host's query.
class SerialAnswerer {
public:
    explicit SerialAnswerer(const std::string& port) : peer_(port) {
        if (peer_.ok()) thread_ = std::thread([this] { serve(); });
    }
    ~SerialAnswerer() { stop(); }
    bool ok() const { return peer_.ok(); }
    std::string stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    void serve() {
        bool answered = false;
        while (!stopping_) {
            received_ += peer_.receive(static_cast<size_t>(-1), 20, 100);
            if (!answered && received_.find("COM-QUERY") != std::string::npos) {
                peer_.send("COM-ANSWER");
                answered = true;
            }
        }
    }

    fixtures::SerialPeer peer_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::string received_;
};

size_t count_containing(const std::vector<std::string>& chunks, const std::string& marker) {
    size_t n = 0;
    for (const auto& c : chunks) n += c.find(marker) != std::string::npos;
    return n;
}

struct Build {
    const wchar_t* exe;
    const wchar_t* tag;
};

class Hosts : public ::testing::TestWithParam<Build> {};

TEST_P(Hosts, DriveThePrintersThroughTheExportedClasses) {
    const std::wstring exe = beside_this_program(GetParam().exe);
    ASSERT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES) << "missing host program";

    fixtures::TcpPrinter net(fixtures::TcpPrinter::Mode::Answer, {"NET-ANSWER"});
    ASSERT_TRUE(net.listening());
    const std::wstring pipe = std::wstring(L"posio_host_") + GetParam().tag;
    fixtures::UsbPipePrinter usb(pipe, fixtures::UsbPipePrinter::Mode::Answer, "USB-ANSWER");
    const fixtures::RefusingPort refused;
    std::wstring args = L"--net 127.0.0.1:" + std::to_wstring(net.port()) + L" --usb " + usb.path() +
                        L" --refused " + std::to_wstring(refused.port());

    // Under the harness the serial and bitmap cases must run: a missing
    // pair or source folder fails rather than leaving the cases out.
    const bool harness = !fixtures::harness_env("POSIO_HARNESS").empty();
    std::unique_ptr<SerialAnswerer> com;
    const auto pairs = fixtures::com_pairs();
    if (harness) {
        ASSERT_FALSE(pairs.empty()) << "POSIO_COM_PAIRS not set by the harness";
    }
    if (!pairs.empty()) {
        ASSERT_TRUE(fixtures::reset_line(pairs[0].first) && fixtures::reset_line(pairs[0].second));
        com.reset(new SerialAnswerer(pairs[0].second));
        ASSERT_TRUE(com->ok());
        args += L" --com " + fixtures::wide(pairs[0].first);
    }
    const std::string source = fixtures::harness_env("POSIO_SOURCE_DIR");
    if (harness) {
        ASSERT_FALSE(source.empty()) << "POSIO_SOURCE_DIR not set by the harness";
    }
    std::wstring bmp, saved;
    if (!source.empty()) {
        bmp = fixtures::unix_to_wine_path(source + "/tests/bitmap/data/im1.bmp");
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        saved = std::wstring(tmp) + pipe + L".bmp";
        DeleteFileW(saved.c_str());
        args += L" --bmp \"" + bmp + L"\" --out \"" + saved + L"\"";
    }

    const fixtures::ChildRun run_ = fixtures::run_child(exe, args, 120000);
    const std::string serial = com ? com->stop() : std::string();
    ASSERT_TRUE(run_.started);

    // The host's own checks.
    std::set<std::string> ok, called;
    for (const auto& line : lines_of(run_.output)) {
        if (line.rfind("ok ", 0) == 0) ok.insert(line.substr(3));
        if (line.rfind("called ", 0) == 0) called.insert(line.substr(7));
        if (line.rfind("FAIL", 0) == 0 || line.rfind("  check failed", 0) == 0) ADD_FAILURE() << line;
    }
    EXPECT_EQ(run_.exit_code, 0u) << run_.output;
    std::vector<std::string> cases = {"layout", "factory", "members", "net", "usb", "arrays", "exports"};
    if (com) cases.push_back("com");
    if (!bmp.empty()) cases.push_back("bitmap");
    for (const auto& c : cases) EXPECT_TRUE(ok.count(c)) << "case " << c << " did not pass";

    // Every plain export, called through the import library.
    for (const auto& name : fixtures::def_names(POSIO_DEF_FILE)) EXPECT_TRUE(called.count(name)) << name;

    // What reached the printers: each transfer on a connection of its own
    // (the connect call's probe brings nothing).
    std::vector<std::string> tcp;
    for (const auto& c : net.wait_connections(6)) tcp.push_back(c.bytes);
    for (const char* m : {"NET-WRITE", "NET-QUERY", "NET-STACK", "NET-COPY", "NET-SUB"})
        EXPECT_EQ(count_containing(tcp, m), 1u) << m;
    const auto messages = usb.wait_messages(3);
    for (const char* m : {"USB-WRITE", "USB-QUERY", "USB-NEW"}) EXPECT_EQ(count_containing(messages, m), 1u) << m;
    if (com) {
        for (const char* m : {"COM-WRITE", "COM-QUERY", "COM-FACTORY"})
            EXPECT_NE(serial.find(m), std::string::npos) << m << " in " << serial;
    }
    if (!bmp.empty()) {
        const std::string original = file_bytes(bmp);
        EXPECT_FALSE(original.empty());
        EXPECT_EQ(file_bytes(saved), original);
        DeleteFileW(saved.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Hosts,
                         ::testing::Values(Build{L"msvc_host.exe", L"msvc"}, Build{L"mingw_host.exe", L"mingw"}),
                         [](const ::testing::TestParamInfo<Build>& p) {
                             return p.index == 0 ? std::string("MsvcAbi") : std::string("Mingw");
                         });

}  // namespace
