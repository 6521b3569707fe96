// posio.dll as a host reaches the search subsystem: the decorated thread
// procedures, the second name of the release function, and a listener
// started at _MonitorUDP@4 that delivers through the DLL's own allocator.
#include <gtest/gtest.h>
#include <process.h>

#include <string>

#include "host_window.h"
#include "posio/netsearch.h"

using netsearch_test::HostWindow;
using netsearch_test::UdpPeer;

namespace {

HMODULE dll() {
    static HMODULE h = LoadLibraryW(L"posio.dll");
    return h;
}

// A configuration reply: tag, MAC, an address, mask and gateway.
const std::string kReply = std::string("VQFOUND\x00\x1a\xab\xff\x01\x10", 13) +
                           std::string("\x0a\x09\x09\x09\xff\xff\xff\x00\x0a\x4d\x00\xfe", 12);

void* proc(const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll(), name)); }

}  // namespace

TEST(NetsearchExports, DecoratedAndTwinNamesResolve) {
    ASSERT_NE(dll(), nullptr);
    EXPECT_NE(proc("_UDPRecvSearchPrinterResult@4"), nullptr);
    EXPECT_NE(proc("_MonitorUDP@4"), nullptr);
#ifdef _WIN64
    // x64 decorates nothing: the plain names, which the import library
    // binds, are the same functions.
    EXPECT_EQ(proc("UDPRecvSearchPrinterResult"), proc("_UDPRecvSearchPrinterResult@4"));
    EXPECT_EQ(proc("MonitorUDP"), proc("_MonitorUDP@4"));
#else
    EXPECT_EQ(proc("UDPRecvSearchPrinterResult"), nullptr);
    EXPECT_EQ(proc("MonitorUDP"), nullptr);
#endif
    EXPECT_EQ(proc("MonitorUDP@4"), nullptr);
    ASSERT_NE(proc("ReleasePrinterParamInfo"), nullptr);
    EXPECT_EQ(proc("ReleasePrinterEnetParamInfo"), proc("ReleasePrinterParamInfo"));
    // Internal parts of the scan stay internal.
    EXPECT_EQ(proc("MonitorScanVQPrinter"), nullptr);
    EXPECT_EQ(proc("recvScanVQPrinterResult"), nullptr);
}

TEST(NetsearchExports, MonitorUdpIsAThreadProcedure) {
    ASSERT_NE(dll(), nullptr);
    using ThreadProc = unsigned(__stdcall*)(void*);
    auto release = reinterpret_cast<netsearch_test::ReleaseFn>(proc("ReleasePrinterEnetParamInfo"));
    ASSERT_NE(release, nullptr);
#ifdef _WIN64
    const char* const names[] = {"_MonitorUDP@4", "MonitorUDP"};
#else
    const char* const names[] = {"_MonitorUDP@4"};
#endif
    static MonitorThreadArg args[2];  // MonitorUDP itself reads the host's argument
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        auto monitor = reinterpret_cast<ThreadProc>(proc(names[i]));
        ASSERT_NE(monitor, nullptr) << names[i];
        HostWindow w(release);
        MonitorThreadArg& arg = args[i];
        arg.port = netsearch_test::free_udp_port();
        arg.window = w.handle_variable();
        const uintptr_t t = _beginthreadex(nullptr, 0, monitor, &arg, 0, nullptr);
        ASSERT_NE(t, 0u);
        CloseHandle(reinterpret_cast<HANDLE>(t));
        UdpPeer printer;
        for (int n = 0; n < 50 && w.count() == 0; ++n) {
            printer.send_to(arg.port, kReply);
            w.wait(1, 200);
        }
        auto got = w.wait(1);
        ASSERT_FALSE(got.empty()) << names[i];
        EXPECT_EQ(got[0].message, static_cast<UINT>(WM_NET_PRINTER_FOUND));
        EXPECT_STREQ(got[0].text(64), "127.0.0.1");
        EXPECT_EQ(got[0].mac(), "001aabff0110");
        EXPECT_STREQ(got[0].text(192), "10.77.0.254");
    }
}
