// The last-error record: one failing call of each family against real
// ports, sockets, pipes and the spooler, and how the record behaves between
// calls and threads.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "posio/posio.h"

namespace {

PosioError last() {
    PosioError e;
    std::memset(&e, 0x5A, sizeof e);
    e.size = sizeof e;
    EXPECT_EQ(POSIO_GetLastError(&e), e.result);
    return e;
}

std::wstring system_text(DWORD error) {
    wchar_t text[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                             text, 512, nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) text[--n] = 0;
    return text;
}

// A loopback port where nothing listens: bound, read back and closed again.
unsigned short closed_port() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

// A listening loopback socket that takes one connection: a printer that
// answers the connect probe.
struct Listener {
    Listener() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(s, 4);
        int len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { closesocket(s); }
    SOCKET s;
    unsigned short port;
};

// A UDP port (any free one for 0) that this program holds on every local
// address, exclusively: a bind of it by the library fails.
struct HeldUdpPort {
    explicit HeldUdpPort(unsigned short want) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const BOOL exclusive = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(want);
        held = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        int len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~HeldUdpPort() { closesocket(s); }
    SOCKET s;
    bool held;
    unsigned short port;
};

std::vector<DWORD> threads_of_this_process() {
    std::vector<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 t;
    t.dwSize = sizeof t;
    for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(t.th32ThreadID);
    CloseHandle(snap);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A 16-bit GDI bitmap: a depth toSingleColorData cannot read.
struct Bitmap16 {
    Bitmap16() : bitmap(CreateBitmap(4, 2, 1, 16, nullptr)) { GetObjectW(bitmap, sizeof info, &info); }
    ~Bitmap16() { DeleteObject(bitmap); }
    HBITMAP bitmap;
    BITMAP info = {};
};

struct FailureCase {
    const char* family;
    std::function<int()> call;  // the call's own result
    int result;                 // what the record holds
    const char* name;
    std::string step;           // the whole step
    DWORD osError;
};

TEST(LastError, OneFailingCallPerFamily) {
    const unsigned short refused = closed_port();
    const std::string refusedAt = "connect to 127.0.0.1:" + std::to_string(refused);
    static wchar_t path[POSIO_PATH_CHARS];
    PrinterEnetParamInfo printer = {};
    std::strcpy(printer.ipAddr, "127.0.0.1");
    printer.port = refused;
    // The configuration's fixed source port, held: its bind fails, and the
    // datagram would have gone to loopback all the same.
    const HeldUdpPort sourcePort(6000);
    ASSERT_TRUE(sourcePort.held);
    Bitmap16 bitmap;
    static unsigned char dots[8];
    static wchar_t text[POSIO_UTIL_TEXT_CHARS];
    ComPortRecord port = {};
    port.portName = L"\\\\.\\COM197";
    ComPortRecord closedPort = {};
    closedPort.handle = INVALID_HANDLE_VALUE;
    ComDevice com(L"COM196");
    _t_CONFIG_STATE closedLink = {};
    closedLink.portType = PORT_NET;
    closedLink.portSetting = &printer;
    PosioStatus status = {};
    status.size = sizeof status;
    Listener silent;
    const FailureCase cases[] = {
        {"serial open", [] { return VARO_ComConnect("COM199", 9600); }, RC_COM_OPEN, "VARO_ComConnect",
         "CreateFileW on \\\\.\\COM199", ERROR_FILE_NOT_FOUND},
        {"parallel open", [] { return VARO_LptConnect("LPT8"); }, RC_LPT_OPEN, "VARO_LptConnect",
         "CreateFileW on LPT8", ERROR_FILE_NOT_FOUND},
        {"network connect", [&] { return VQ_NetConnect("127.0.0.1", refused); }, RC_NET_CONNECT, "VQ_NetConnect",
         refusedAt, WSAECONNREFUSED},
        {"network address", [] { return VARO_NetConnect("printer.example", 9100); }, RC_NET_CONNECT,
         "VARO_NetConnect", "the address is not a dotted-decimal IPv4 address", 0},
        {"usb open", [] { return VARO_UsbConnect("\\\\.\\pipe\\posio_no_such_printer"); }, RC_USB_OPEN,
         "VARO_UsbConnect", "CreateFileW on \\\\.\\pipe\\posio_no_such_printer", ERROR_FILE_NOT_FOUND},
        {"spooler open", [] { return VARO_DrvConnect("posio no such queue"); }, RC_DRV_OPEN, "VARO_DrvConnect",
         "OpenPrinterW on posio no such queue", ERROR_INVALID_PRINTER_NAME},
        {"no connection", [] { return VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1); },
         RC_NO_DEVICE, "VARO_SendCmd", "no connection is recorded", 0},
        {"discovery list", [] { return getUSBPrinterByPidVid(path, 0x7ab1, 0x7ab2); }, POSIO_ERROR_NO_CODE,
         "getUSBPrinterByPidVid", "no USB device with VID_7AB2&PID_7AB1", 0},
        {"network exchange", [&] { return sendTcpData(&printer, 0, nullptr); }, POSIO_ERROR_NO_CODE,
         "sendTcpData", refusedAt, WSAECONNREFUSED},
        {"file helper", [] { return static_cast<int>(GetFileLen(nullptr)); }, POSIO_ERROR_NO_CODE, "GetFileLen",
         "file is NULL", 0},
        {"network search", [] { return sendUDPDataSearchPrinter(nullptr, "localhost", "x", 1); },
         POSIO_ERROR_NO_CODE, "sendUDPDataSearchPrinter", "the local address is not a dotted-decimal IPv4 address", 0},
        {"configuration datagram", [&] { return sendUDPData("127.0.0.1", "127.0.0.1", refused, "x", 1); },
         POSIO_ERROR_NO_CODE, "sendUDPData", "bind to 127.0.0.1:6000", WSAEADDRINUSE},
        {"bitmap", [&] { return toSingleColorData(bitmap.bitmap, &bitmap.info, dots); }, POSIO_ERROR_NO_CODE,
         "toSingleColorData", "bmBitsPixel is 16: only 1, 24 and 32 are read", 0},
        {"bitmap image", [] { return BitmapHelper().CreateSingleBitmap(-1, 1, nullptr); }, POSIO_ERROR_NO_CODE,
         "BitmapHelper::CreateSingleBitmap", "width or height is negative, or the file's size does not fit 32 bits",
         0},
        {"registry", [] { return getRegStr(L"SOFTWARE\\posio no such key", L"Name", text); }, POSIO_ERROR_NO_CODE,
         "getRegStr", "RegOpenKeyExW on HKLM\\SOFTWARE\\posio no such key", ERROR_FILE_NOT_FOUND},
        {"port settings", [&] { return initializePort(&port); }, POSIO_ERROR_NO_CODE, "initializePort",
         "CreateFileW on \\\\.\\COM197", ERROR_FILE_NOT_FOUND},
        {"port settings result", [&] { return setUserPrefs(&closedPort); }, ERROR_INVALID_HANDLE, "setUserPrefs",
         "SetCommState", ERROR_INVALID_HANDLE},
        {"parallel settings", [] { return configLPT(nullptr, 1, nullptr); }, RC_LPT_OPEN, "configLPT",
         "the port name is NULL or longer than 31 characters", 0},
        // A C++ host's own call of a transport's method names the method.
        {"transport method", [&] { return com.write(reinterpret_cast<const unsigned char*>("x"), 1); },
         RC_COM_OPEN, "ComDevice::write", "CreateFileW on \\\\.\\COM196", ERROR_FILE_NOT_FOUND},
        {"transport read", [&] {
             unsigned int length = sizeof text;
             return com.read(reinterpret_cast<const unsigned char*>("x"), 1, reinterpret_cast<unsigned char*>(text),
                             &length);
         },
         RC_COM_OPEN, "ComDevice::read", "CreateFileW on \\\\.\\COM196", ERROR_FILE_NOT_FOUND},
        {"status read", [&] { return POSIO_ReadLinkStatus(&closedLink, &status, 500); }, RC_NET_CONNECT,
         "POSIO_ReadLinkStatus", refusedAt, WSAECONNREFUSED},
        {"job without an answer",
         [&] {
             // A printer that takes the connection and the bytes, and says nothing.
             if (VARO_NetConnect("127.0.0.1", silent.port) != RC_OK) return -1;
             return POSIO_SendJob(reinterpret_cast<const unsigned char*>("x\n"), 2, 0, 600, nullptr);
         },
         POSIO_RC_NO_ANSWER, "POSIO_SendJob", "the printer answered nothing within 600 ms", 0},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.family);
        POSIO_ClearLastError();
        const int rc = c.call();
        if (c.result != POSIO_ERROR_NO_CODE) {
            EXPECT_EQ(rc, c.result);
        }
        const PosioError e = last();
        EXPECT_EQ(e.result, c.result);
        EXPECT_STREQ(e.call, c.name);
        EXPECT_EQ(e.step, c.step);
        EXPECT_EQ(e.osError, c.osError);
        EXPECT_EQ(std::wstring(e.message), c.osError ? system_text(c.osError) : L"");
        // Wine's message table lacks some Winsock codes (WSAEADDRINUSE).
        if (c.osError && c.osError != WSAEADDRINUSE) {
            EXPECT_NE(e.message[0], L'\0');
        }
    }
}

TEST(LastError, ASuccessLeavesTheRecordAndTheSystemError) {
    ASSERT_EQ(VARO_ComConnect("COM198", 9600), RC_COM_OPEN);
    const PosioError before = last();
    Listener printer;
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port), RC_OK);
    char list[POSIO_HOST_LIST_BYTES];
    int count = 0;
    // The serial list tolerates a failing interface walk inside it.
    EXPECT_EQ(getSerialPorts(list, &count), RC_OK);
    EXPECT_EQ(isCOM(L"COM3:"), 1);
    const PosioError after = last();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_STREQ(after.step, "CreateFileW on \\\\.\\COM198");

    // Neither a call nor its record disturbs the host's GetLastError.
    SetLastError(4321);
    isCOM(L"x");
    EXPECT_EQ(GetLastError(), 4321u);
    PosioError e;
    e.size = sizeof e;
    SetLastError(4322);
    POSIO_GetLastError(&e);
    EXPECT_EQ(GetLastError(), 4322u);
}

TEST(LastError, RecordsArePerThread) {
    ASSERT_EQ(VARO_LptConnect("LPT8"), RC_LPT_OPEN);
    PosioError other = {};
    std::thread([&] {
        // A thread the library did not make starts with an empty record.
        PosioError fresh;
        fresh.size = sizeof fresh;
        EXPECT_EQ(POSIO_GetLastError(&fresh), 0);
        EXPECT_STREQ(fresh.call, "");
        EXPECT_EQ(VARO_DrvConnect("posio other queue"), RC_DRV_OPEN);
        other.size = sizeof other;
        POSIO_GetLastError(&other);
    }).join();
    EXPECT_STREQ(other.call, "VARO_DrvConnect");
    const PosioError mine = last();
    EXPECT_EQ(mine.result, RC_LPT_OPEN);
    EXPECT_STREQ(mine.step, "CreateFileW on LPT8");
}

// A listener that the library starts and that fails on its own thread
// records there: the host's thread that started it keeps its record.
TEST(LastError, LibraryThreadsKeepTheirFailures) {
    const HeldUdpPort held(0);
    ASSERT_TRUE(held.held);
    HWND noWindow = nullptr;
    MonitorThreadArg arg = {held.port, &noWindow};
    const std::string step = "bind to 0.0.0.0:" + std::to_string(held.port);

    // On a thread of the host's, the listener's own procedure records its
    // failure there, under its own name.
    PosioError own = {};
    std::thread([&] {
        EXPECT_EQ(MonitorUDP(&arg), 0u);
        own.size = sizeof own;
        POSIO_GetLastError(&own);
    }).join();
    EXPECT_STREQ(own.call, "MonitorUDP");
    EXPECT_EQ(own.step, step);
    EXPECT_NE(own.osError, 0u);

    POSIO_ClearLastError();
    const std::vector<DWORD> before = threads_of_this_process();
    CreateMonitorUDPThread(&arg);
    CreateMonitorScanVQPrinterThread(&arg);
    // Both listeners fail to bind and end; wait for every thread that came.
    const std::vector<DWORD> after = threads_of_this_process();
    std::vector<DWORD> started;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
    for (DWORD id : started) {
        HANDLE t = OpenThread(SYNCHRONIZE, FALSE, id);
        if (!t) continue;  // ended already
        EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    const PosioError mine = last();
    EXPECT_EQ(mine.result, 0);
    EXPECT_STREQ(mine.call, "");

    // The start itself fails on the host's thread, and records there.
    CreateMonitorUDPThread(nullptr);
    EXPECT_STREQ(last().call, "CreateMonitorUDPThread");
    EXPECT_STREQ(last().step, "arg is NULL");
}

TEST(LastError, GetAndClear) {
    ASSERT_EQ(VARO_LptConnect("LPT8"), RC_LPT_OPEN);
    EXPECT_EQ(POSIO_GetLastError(nullptr), POSIO_RC_BAD_ARGUMENT);
    PosioError small;
    std::memset(&small, 0x5A, sizeof small);
    small.size = sizeof small - 1;
    EXPECT_EQ(POSIO_GetLastError(&small), POSIO_RC_BAD_ARGUMENT);
    EXPECT_EQ(small.call[0], 0x5A);  // nothing written
    EXPECT_EQ(last().result, RC_LPT_OPEN);  // and the record stays

    POSIO_ClearLastError();
    const PosioError e = last();
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.osError, 0u);
    EXPECT_STREQ(e.call, "");
    EXPECT_STREQ(e.step, "");
    EXPECT_EQ(e.message[0], L'\0');
}

}  // namespace
