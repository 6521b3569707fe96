// posio.dll as a host sees it: loaded by name, every listed export present,
// the exported classes reachable, and each VQ_ twin answering as its VARO_
// namesake.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness_env.h"
#include "posio/netsearch.h"
#include "posio/util.h"

namespace {

HMODULE dll() {
    static HMODULE h = LoadLibraryW(L"posio.dll");
    return h;
}

// The exported names of the module definition: the first word of each line
// after EXPORTS, with comments and "= internal" parts dropped.
std::vector<std::string> def_names() {
    std::ifstream in(fixtures::unix_to_wine_path(POSIO_DEF_FILE).c_str());
    std::vector<std::string> names;
    std::string line;
    bool in_exports = false;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (first == "EXPORTS") {
            in_exports = true;
            continue;
        }
        if (in_exports) names.push_back(first.substr(0, first.find('=')));
    }
    return names;
}

template <class F>
F fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll(), name)));
}

}  // namespace

TEST(Exports, EveryNameOfTheModuleDefinitionResolves) {
    ASSERT_NE(dll(), nullptr) << "LoadLibrary(posio.dll) failed: " << GetLastError();
    auto names = def_names();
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

TEST(Exports, ImportLibraryBindsTheNamesAHostLooksFor) {
    ASSERT_NE(dll(), nullptr);
    // The privilege switch has one name on both architectures.
    EXPECT_EQ(reinterpret_cast<void*>(&_SetPrivilege),
              reinterpret_cast<void*>(GetProcAddress(dll(), "_SetPrivilege")));
    EXPECT_EQ(_SetPrivilege(nullptr, L"SeShutdownPrivilege", 1), 0) << "no token to adjust";
#ifdef _WIN64
    EXPECT_EQ(__imp_MonitorUDP, reinterpret_cast<void*>(GetProcAddress(dll(), "_MonitorUDP@4")));
    EXPECT_EQ(__imp_UDPRecvSearchPrinterResult,
              reinterpret_cast<void*>(GetProcAddress(dll(), "_UDPRecvSearchPrinterResult@4")));
#endif
}

TEST(Exports, ClassesAreExported) {
    ASSERT_NE(dll(), nullptr);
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
    using Com = int(__cdecl*)(const char*, unsigned);
    using Com2 = int(__cdecl*)(const char*, ComParam*);
    using Name = int(__cdecl*)(const char*);
    using Net = int(__cdecl*)(const char*, unsigned short);
    using Send = int(__cdecl*)(const unsigned char*, unsigned);
    using Query = int(__cdecl*)(const unsigned char*, unsigned, unsigned char*, unsigned*);
    ComParam p = {9600, 8, 0, 0, 0};
    unsigned char buf[4];
    unsigned len = sizeof buf;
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
    const int expected[] = {RC_COM_OPEN, RC_COM_OPEN, RC_LPT_OPEN, RC_DRV_OPEN,
                            RC_NET_CONNECT, RC_NO_DEVICE, RC_NO_DEVICE};
    for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        EXPECT_EQ(pairs[i].varo, expected[i]) << pairs[i].what;
        EXPECT_EQ(pairs[i].vq, pairs[i].varo) << pairs[i].what;
    }
}
