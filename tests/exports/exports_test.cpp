// posio.dll as a host sees it: loaded by name, every listed export present,
// the exported classes reachable under both ABIs' names, each VQ_ twin
// answering as its VARO_ namesake, and the version resource.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "harness_env.h"
#include "helpers.h"
#include "module_definition.h"
#include "posio/connection.h"
#include "posio/netsearch.h"
#include "posio/util.h"
#include "serial_peer.h"
#include "tcp_printer.h"
#include "usb_pipe_printer.h"

namespace {

// The static local loads the DLL on the first call, and every later call returns the same handle.
// The library is not freed here, so addresses taken from it stay good across tests. A failed load
// is kept as null too, which is why each test asserts the handle before using it.
HMODULE dll() {
    static HMODULE h = LoadLibraryW(L"posio.dll");
    return h;
}

// Looks the export up by name and gives it the caller's pointer type F. Nothing checks that type,
// so the signature and the calling convention must match the export. A name that is not found
// gives a null pointer, which must not be called.
template <class F>
F fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll(), name)));
}

// The connect, send and query calls as a host declares them.
using Com = int(__cdecl*)(const char*, unsigned);
using Com2 = int(__cdecl*)(const char*, ComParam*);
using Name = int(__cdecl*)(const char*);
using Net = int(__cdecl*)(const char*, unsigned short);
using Send = int(__cdecl*)(const unsigned char*, unsigned);
using Query = int(__cdecl*)(const unsigned char*, unsigned, unsigned char*, unsigned*);

}  // namespace

TEST(Exports, EveryNameOfTheModuleDefinitionResolves) {
    ASSERT_NE(dll(), nullptr) << "LoadLibrary(posio.dll) failed: " << GetLastError();
    auto names = fixtures::def_names(POSIO_DEF_FILE);
    // Without a lower limit, a definition file that yielded no names would let the loop below pass
    // without checking anything.
    ASSERT_GE(names.size(), 14u);
    for (const auto& n : names)
        EXPECT_NE(GetProcAddress(dll(), n.c_str()), nullptr) << n;
}

#ifdef _WIN64
// The import address slots of the thread procedures: what a 64-bit host that
// calls them by their declarations is bound to.
extern "C" void* __imp_MonitorUDP;
extern "C" void* __imp_UDPRecvSearchPrinterResult;
#endif

// Checks what the linker bound this program to against what GetProcAddress finds at run time.
// Equal addresses prove that the import library leads to that very export and not to some other
// symbol.
TEST(Exports, ImportLibraryBindsTheNamesAHostLooksFor) {
    ASSERT_NE(dll(), nullptr);
    // The privilege switch has one name on both architectures.
    EXPECT_EQ(reinterpret_cast<void*>(&_SetPrivilege),
              reinterpret_cast<void*>(GetProcAddress(dll(), "_SetPrivilege")));
    // Calls through the linked import as well: a null token has to come back as the result 0.
    EXPECT_EQ(_SetPrivilege(nullptr, L"SeShutdownPrivilege", 1), 0) << "no token to adjust";
#ifdef _WIN64
    // The slot already holds the function's address once the loader has filled it, so its value is
    // compared and not its own address. It is declared under the plain name, while the DLL exports
    // the decorated one.
    EXPECT_EQ(__imp_MonitorUDP, reinterpret_cast<void*>(GetProcAddress(dll(), "_MonitorUDP@4")));
    EXPECT_EQ(__imp_UDPRecvSearchPrinterResult,
              reinterpret_cast<void*>(GetProcAddress(dll(), "_UDPRecvSearchPrinterResult@4")));
#endif
}

TEST(Exports, ClassesAreExported) {
    ASSERT_NE(dll(), nullptr);
    // These are the GCC spellings: C1 marks a constructor, _ZTV a class's virtual table, aS the
    // assignment operator and _ZNK a const method. For example, _ZN9ComDeviceC1EPKw is ComDevice's
    // constructor from a const wchar_t*.
    for (const char* sym : {"_ZN13DeviceFactory6createEP15_t_CONFIG_STATE",
                            "_ZN13DeviceFactory7destoryEP6Device",
                            "_ZN10ENetDeviceC1EPKw", "_ZN6Device14SetConfigStateEP15_t_CONFIG_STATE",
                            "_ZNK6Device14GetConfigStateEv", "_ZTV10ENetDevice",
                            "_ZN15_t_CONFIG_STATEaSERKS_", "_ZTV9ComDevice", "_ZN9ComDeviceC1EPKw",
                            "_ZTV9LPTDevice", "_ZN9LPTDeviceC1EPKw", "_ZTV9USBDevice",
                            "_ZN9USBDeviceC1EPKw", "_ZTV13PrinterDevice", "_ZN13PrinterDeviceC1EPKw"})
        EXPECT_NE(GetProcAddress(dll(), sym), nullptr) << sym;
}

TEST(Exports, TwinsAnswerAsTheirNamesakes) {
    ASSERT_NE(dll(), nullptr);
    ComParam p = {9600, 8, 0, 0, 0};
    unsigned char buf[4];
    unsigned len = sizeof buf;
    // The calls are made while this table is filled, and braced initializers run from left to
    // right. All the failing connects therefore come before the send and the query, which expect
    // to find no device.
    struct Pair {
        const char* what;
        int varo, vq;
    } pairs[] = {
        {"ComConnect", fn<Com>("VARO_ComConnect")(":", 9600), fn<Com>("VQ_ComConnect")(":", 9600)},
        {"ComConnect2", fn<Com2>("VARO_ComConnect2")(":", &p), fn<Com2>("VQ_ComConnect2")(":", &p)},
        {"LptConnect", fn<Name>("VARO_LptConnect")("LPT8"), fn<Name>("VQ_LptConnect")("LPT8")},
        {"DrvConnect", fn<Name>("VARO_DrvConnect")("no such printer"),
         fn<Name>("VQ_DrvConnect")("no such printer")},
        {"NetConnect", fn<Net>("VARO_NetConnect")("bad", 9100), fn<Net>("VQ_NetConnect")("bad", 9100)},
        {"SendCmd", fn<Send>("VARO_SendCmd")(buf, 1), fn<Send>("VQ_SendCmd")(buf, 1)},
        {"QueryCmd", fn<Query>("VARO_QueryCmd")(buf, 1, buf, &len),
         fn<Query>("VQ_QueryCmd")(buf, 1, buf, &len)},
    };
    // Runs parallel to the table above, one code per row in the same order, so a new row there
    // needs its code here.
    const int expected[] = {RC_COM_OPEN, RC_COM_OPEN, RC_LPT_OPEN, RC_DRV_OPEN,
                            RC_NET_CONNECT, RC_NO_DEVICE, RC_NO_DEVICE};
    for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        // Comparing the twins only with each other would also pass if both gave the same wrong
        // code, so the namesake is held to the expected one first.
        EXPECT_EQ(pairs[i].varo, expected[i]) << pairs[i].what;
        EXPECT_EQ(pairs[i].vq, pairs[i].varo) << pairs[i].what;
    }
}

// The twins where their namesakes succeed: each connect twin records a
// connection that the send twin then uses, and the query twin brings the
// printer's answer; a twin that only returned a code would fail here.
TEST(Exports, TwinsWorkAsTheirNamesakesOnRealPrinters) {
    ASSERT_NE(dll(), nullptr);
    const Send send = fn<Send>("VQ_SendCmd");
    // The send takes no connection argument and goes to whatever was connected last. Each send
    // below must therefore follow its own connect directly.
    auto send_text = [&](const std::string& text) {
        return send(fixtures::bytes(text), static_cast<unsigned>(text.size()));
    };
    POSIO_NEED_ENV(lpt_file, "POSIO_LPT_FILE");
    POSIO_NEED_ENV(queue, "POSIO_CUPS_QUEUE");
    POSIO_NEED_ENV(cups_port, "POSIO_CUPS_PORT");
    const auto pairs = fixtures::com_pairs();
    ASSERT_FALSE(pairs.empty()) << "no COM pair";

    fixtures::TcpPrinter net(fixtures::TcpPrinter::Mode::Answer, {"\x12"});
    ASSERT_EQ(fn<Net>("VQ_NetConnect")("127.0.0.1", net.port()), RC_OK);
    // Connecting makes a connection of its own. Left in the record, it would be the one that at(0)
    // returns below, in place of the one carrying "vq-net".
    net.forget(1);  // the probe
    EXPECT_EQ(send_text("vq-net"), RC_OK);
    EXPECT_EQ(net.wait_connections(1).at(0).bytes, "vq-net");
    unsigned char answer[4] = {};
    // Goes in as the room in the buffer, 4 bytes, and comes back as the length of the answer, 1.
    unsigned len = sizeof answer;
    EXPECT_EQ(fn<Query>("VQ_QueryCmd")(fixtures::bytes("\x10\x04\x01"), 3, answer, &len), RC_OK);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(answer[0], 0x12);

    ASSERT_TRUE(fixtures::reset_line(pairs[0].first));
    fixtures::SerialPeer peer(pairs[0].second);
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(fn<Com>("VQ_ComConnect")(pairs[0].first.c_str(), 9600), RC_OK);
    EXPECT_EQ(send_text("vq-com"), RC_OK);
    EXPECT_EQ(peer.receive(6), "vq-com");
    // Differs from the first connect in speed, 19200 after 9600, and in the colon after the port
    // name, so both spellings of the name are covered.
    ComParam p = {19200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE};
    EXPECT_EQ(fn<Com2>("VQ_ComConnect2")((pairs[0].first + ":").c_str(), &p), RC_OK);
    EXPECT_EQ(send_text("vq-com2"), RC_OK);
    EXPECT_EQ(peer.receive(7), "vq-com2");

    // Empties the file first, since text left by an earlier run would fail the exact comparison
    // below.
    std::ofstream(fixtures::unix_to_wine_path(lpt_file).c_str(), std::ios::binary | std::ios::trunc).close();
    EXPECT_EQ(fn<Name>("VQ_LptConnect")("LPT7"), RC_OK);
    EXPECT_EQ(send_text("vq-lpt"), RC_OK);
    std::ifstream lpt(fixtures::unix_to_wine_path(lpt_file).c_str(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(lpt)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "vq-lpt");

    // The print queue sends to a fixed port, so this printer listens on that port and not on one
    // of its own choosing. It has to be listening before the job is sent.
    fixtures::TcpPrinter spooled(fixtures::TcpPrinter::Mode::Record, {},
                                 static_cast<unsigned short>(std::stoi(cups_port)));
    ASSERT_TRUE(spooled.listening());
    EXPECT_EQ(fn<Name>("VQ_DrvConnect")(queue.c_str()), RC_OK);
    EXPECT_EQ(send_text("vq-drv"), RC_OK);
    // The job passes through the spooler after the send has returned, hence the long wait of 30
    // seconds.
    const auto jobs = spooled.wait_connections(1, 30000);
    ASSERT_EQ(jobs.size(), 1u) << "the job did not arrive";
    EXPECT_EQ(jobs[0].bytes, "vq-drv");

    fixtures::UsbPipePrinter usb(L"posio_vq_twin", fixtures::UsbPipePrinter::Mode::Record);
    EXPECT_EQ(fn<Name>("VQ_UsbConnect")(usb.narrow_path().c_str()), RC_OK);
    EXPECT_EQ(send_text("vq-usb"), RC_OK);
    EXPECT_EQ(usb.wait_messages(1), std::vector<std::string>{"vq-usb"});
}

TEST(Exports, EveryMsvcNameResolvesToTheSameCodeAsItsGccName) {
    ASSERT_NE(dll(), nullptr);
    // The DLL's whole module definition: the plain names, then the MSVC
    // names that the build generated from the headers.
    std::ifstream in(fixtures::unix_to_wine_path(POSIO_MSVC_DEF_FILE).c_str());
    std::string line;
    size_t msvc = 0;
    while (std::getline(in, line)) {
        // Only lines that start with a question mark hold MSVC names; plain names and headings are
        // passed over.
        if (line.empty() || line[0] != '?') continue;
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string name = line.substr(0, eq);
        std::string target = line.substr(eq + 1);
        // Cuts off whatever follows the target after a space. With no space, find gives npos and
        // substr keeps the whole target.
        target = target.substr(0, target.find(' '));
        FARPROC p = GetProcAddress(dll(), name.c_str());
        EXPECT_NE(p, nullptr) << name;
        // Shims (constructors, the factory) are not exported by their own names.
        if (FARPROC q = GetProcAddress(dll(), target.c_str())) {
            // Reached only when the target is itself exported. For the others, the check that the
            // MSVC name resolves is the only one made.
            EXPECT_EQ(p, q) << name << " = " << target;
        }
        ++msvc;
    }
    // Guards against a file that could not be opened or held no such names, where the loop would
    // have checked nothing.
    EXPECT_GE(msvc, 60u);
}

// A few names as Microsoft's compiler spells them for each architecture,
// written out here rather than taken from the generator: x64 has no
// thiscall (QEAA for QAE) and marks its pointers 64-bit (PEB, PEA, AEB).
TEST(Exports, MsvcNamesAreThoseOfTheArchitecture) {
    ASSERT_NE(dll(), nullptr);
    const char* const x86[] = {"??0ENetDevice@@QAE@PB_W@Z", "??0ENetDevice@@QAE@ABV0@@Z",
                               "?write@ENetDevice@@UAEHPBEI@Z",
                               "?create@DeviceFactory@@SAPAVDevice@@PAU_t_CONFIG_STATE@@@Z",
                               "?LoadFile@BitmapHelper@@QAEXPBD@Z"};
    const char* const x64[] = {"??0ENetDevice@@QEAA@PEB_W@Z", "??0ENetDevice@@QEAA@AEBV0@@Z",
                               "?write@ENetDevice@@UEAAHPEBEI@Z",
                               "?create@DeviceFactory@@SAPEAVDevice@@PEAU_t_CONFIG_STATE@@@Z",
                               "?LoadFile@BitmapHelper@@QEAAXPEBD@Z"};
    const bool is64 = sizeof(void*) == 8;
    // Each list is tested in both directions: its names must be there on their own architecture
    // and absent on the other. The test's own pointer size decides which, as a process can load
    // only DLLs of its own width.
    for (const char* name : x86) EXPECT_EQ(GetProcAddress(dll(), name) != nullptr, !is64) << name;
    for (const char* name : x64) EXPECT_EQ(GetProcAddress(dll(), name) != nullptr, is64) << name;
    EXPECT_NE(GetProcAddress(dll(), "??_7ENetDevice@@6B@"), nullptr) << "the table has one name";
}

TEST(Exports, VersionResourceNamesTheProductAndTheProjectVersion) {
    ASSERT_NE(dll(), nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(dll(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
    void* value = nullptr;
    UINT len = 0;
    // The returned pointer leads into the info buffer and is not a copy, so the buffer must
    // outlive each use of it.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &len));
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so the minor number comes before the major. Version 1.2.3
    // gives 0x00010002 here and 0x00030000 below, which reads as 1.2.3.0.
    const DWORD ms = MAKELONG(POSIO_VERSION_MINOR, POSIO_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, POSIO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // The empty wide literal joins with the macro's text and makes the whole literal wide. This
    // works only while POSIO_VERSION is a string literal.
    const std::wstring version = L"" POSIO_VERSION;
    // The first entry spells out the pair type because the list's type is deduced from it; the
    // bare braces after it could not supply one.
    for (auto [key, want] : {std::pair<const wchar_t*, std::wstring>{L"ProductName", L"posio"},
                             {L"FileVersion", version},
                             {L"ProductVersion", version},
                             {L"OriginalFilename", L"posio.dll"}}) {
        // The string block is looked up under one fixed language and code page, so the resource
        // must keep its strings under that same key.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &len)) << query;
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), want) << query;
    }
}
