// The serial configuration calls against the pty pair behind COM11 (its
// settings read back with GetCommState), the system's port dialog under the
// harness display, and files that stand for ports which are held elsewhere
// or have no serial settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialog_watch.h"
#include "harness_env.h"
#include "portconfig/serial_settings.h"
#include "posio/portconfig.h"
#include "settings_cases.h"

namespace {

// A pty keeps the baud rate, the stop bits and the XON/XOFF characters, so
// those are the fields a test can read back from the port. (It forces 8
// data bits without parity, and Wine reports DTR enabled and its own
// XON/XOFF limits whatever was set.)
struct Seen {
    DWORD baud;
    BYTE stopBits, xon, xoff;
    bool operator==(const Seen& o) const {
        return baud == o.baud && stopBits == o.stopBits && xon == o.xon && xoff == o.xoff;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.baud << " baud, stop code " << int(s.stopBits) << ", xon " << int(s.xon)
              << ", xoff " << int(s.xoff);
}

Seen seen(const DCB& d) {
    return {d.BaudRate, d.StopBits, static_cast<BYTE>(d.XonChar), static_cast<BYTE>(d.XoffChar)};
}

HANDLE open_com11() {
    return CreateFileW(L"\\\\.\\COM11", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

DCB port_state() {
    DCB d;
    std::memset(&d, 0, sizeof d);
    d.DCBlength = sizeof d;
    HANDLE h = open_com11();
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(GetCommState(h, &d));
    CloseHandle(h);
    return d;
}

// Puts COM11 at baud with two stop bits and XON/XOFF characters 0x21/0x22:
// values that neither the defaults nor Wine's own choices produce.
void set_port(DWORD baud) {
    HANDLE h = open_com11();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB d;
    std::memset(&d, 0, sizeof d);
    d.DCBlength = sizeof d;
    ASSERT_TRUE(GetCommState(h, &d));
    d.BaudRate = baud;
    d.StopBits = TWOSTOPBITS;
    d.XonChar = 0x21;
    d.XoffChar = 0x22;
    ASSERT_TRUE(SetCommState(h, &d));
    CloseHandle(h);
    ASSERT_EQ(seen(port_state()), (Seen{baud, TWOSTOPBITS, 0x21, 0x22}));
}

unsigned flag_word(const DCB& d) {
    unsigned w;
    std::memcpy(&w, reinterpret_cast<const char*>(&d) + 8, 4);
    return w;
}

void expect_defaults(const DCB& d) {
    DCB want;
    std::memset(&want, 0, sizeof want);
    want.DCBlength = 28;
    want.BaudRate = 9600;
    want.fBinary = 1;
    want.fDtrControl = DTR_CONTROL_ENABLE;
    want.XonLim = 2048;
    want.XoffLim = 512;
    want.ByteSize = 8;
    want.XonChar = 0x11;
    want.XoffChar = 0x13;
    EXPECT_EQ(flag_word(want), 0x11u);
    EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0)
        << "baud " << d.BaudRate << " flags " << std::hex << flag_word(d) << " xonlim "
        << std::dec << d.XonLim << " xofflim " << d.XoffLim;
}

// A file in the prefix: CreateFileW on "\\.\C:\..." opens it as configCOM
// opens a port, Wine enforces share mode 0 on it (unlike on its serial
// ports), and it has no serial settings to read or apply.
struct ScratchFile {
    std::wstring path;
    explicit ScratchFile(const std::wstring& p) : path(p) {
        CreateDirectoryW(L"C:\\pc", nullptr);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "cannot make " << std::string(p.begin(), p.end());
        CloseHandle(h);
    }
    ~ScratchFile() { DeleteFileW(path.c_str()); }
};

}  // namespace

TEST(ConfigCOM, ColonNameOpensThatPortAndTheDialogShowsTheNameWithoutIt) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    POSIO_NEED_ENV(display, "DISPLAY");
    set_port(4800);
    HWND owner = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    std::wstring shownBaud;
    DCB* prefs = nullptr;
    dialogs::Watcher w(IDOK, [&](HWND d) {
        // The baud list is the combo box that offers 19200; it starts at the
        // port's own rate and the user picks 19200.
        HWND baud = dialogs::combo_holding(d, L"19200");
        ASSERT_NE(baud, nullptr);
        shownBaud = dialogs::window_text(baud);
        SendMessageW(baud, CB_SETCURSEL,
                     SendMessageW(baud, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(L"19200")),
                     0);
    });
    EXPECT_EQ(configCOM(L"COM11:", 19200, &owner, &prefs, 1), RC_OK);
    const dialogs::Seen& s = w.join();
    DestroyWindow(owner);
    ASSERT_TRUE(s.found);
    EXPECT_NE(s.caption.find(L"COM11"), std::wstring::npos) << std::string(s.caption.begin(), s.caption.end());
    EXPECT_EQ(s.caption.find(L"COM11:"), std::wstring::npos);
    EXPECT_EQ(s.owner, owner);
    EXPECT_EQ(shownBaud, L"4800");

    // The choice reached the port, and the host keeps it.
    EXPECT_EQ(seen(port_state()), (Seen{19200, TWOSTOPBITS, 0x21, 0x22}));
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(seen(*prefs), (Seen{19200, TWOSTOPBITS, 0x21, 0x22}));
    EXPECT_EQ(GlobalHandle(prefs), static_cast<HGLOBAL>(prefs)) << "not a fixed global block";
    EXPECT_EQ(FreeSplMem(prefs), 1);
}

TEST(ConfigCOM, CancelLeavesThePortAndTheKeptSettingsAsTheyWere) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    POSIO_NEED_ENV(display, "DISPLAY");
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "with kept settings" : "without kept settings");
        set_port(4800);
        DCB block;
        posio::apply_serial_defaults(&block);
        block.BaudRate = 2400;
        const DCB before = block;
        DCB* prefs = kept ? &block : nullptr;
        dialogs::Watcher w(IDCANCEL, [](HWND d) {
            HWND baud = dialogs::combo_holding(d, L"19200");
            ASSERT_NE(baud, nullptr);
            SendMessageW(baud, CB_SETCURSEL,
                         SendMessageW(baud, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(L"19200")),
                         0);
        });
        EXPECT_EQ(configCOM(L"COM11", 9600, nullptr, &prefs, 1), RC_OK);
        EXPECT_TRUE(w.join().found);
        EXPECT_EQ(seen(port_state()), (Seen{4800, TWOSTOPBITS, 0x21, 0x22}));
        EXPECT_EQ(prefs, kept ? &block : nullptr);
        EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0);
    }
}

TEST(ConfigCOM, KeptSettingsAreAppliedAsTheyAreWhateverTheDefaultBaud) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    for (unsigned defaultBaud : {9600u, 19200u, 0u}) {
        SCOPED_TRACE(defaultBaud);
        set_port(4800);
        // Below 9600 and DTR disabled: reading the port or applying the
        // defaults would both show.
        DCB block;
        posio::apply_serial_defaults(&block);
        block.BaudRate = 2400;
        block.fDtrControl = DTR_CONTROL_DISABLE;
        block.XonLim = 100;
        block.XonChar = 0x31;
        block.XoffChar = 0x32;
        const DCB before = block;
        DCB* prefs = &block;
        EXPECT_EQ(configCOM(L"COM11", defaultBaud, nullptr, &prefs, 0), RC_OK);
        EXPECT_EQ(seen(port_state()), (Seen{2400, ONESTOPBIT, 0x31, 0x32}));
        EXPECT_EQ(prefs, &block);
        EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0);
    }
}

TEST(ConfigCOM, SlowPortGetsTheDefaultsOnlyWhenTheDefaultBaudIs9600) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    struct Case {
        DWORD portBaud;
        unsigned defaultBaud;
        bool defaults;
    } table[] = {
        {4800, 9600, true},   {1200, 9600, true},   {4800, 19200, false},
        {4800, 0, false},     {4800, 9601, false},  {9600, 9600, false},
        {19200, 9600, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::to_string(c.portBaud) + " baud, default " + std::to_string(c.defaultBaud));
        set_port(c.portBaud);
        DCB* prefs = nullptr;
        EXPECT_EQ(configCOM(L"COM11", c.defaultBaud, nullptr, &prefs, 0), RC_OK);
        ASSERT_NE(prefs, nullptr);
        const Seen own = {c.portBaud, TWOSTOPBITS, 0x21, 0x22};
        if (c.defaults) {
            expect_defaults(*prefs);
            EXPECT_EQ(seen(port_state()), (Seen{9600, ONESTOPBIT, 0x11, 0x13}));
        } else {
            // The port's own settings, read back and applied unchanged: Wine
            // reports DTR enabled, so no adjustment either.
            const DCB port = port_state();
            EXPECT_EQ(seen(port), own);
            EXPECT_EQ(seen(*prefs), own);
            EXPECT_EQ(prefs->XonLim, port.XonLim);
            EXPECT_EQ(prefs->XoffLim, port.XoffLim);
        }
        FreeSplMem(prefs);
    }
}

TEST(ConfigCOM, PortSettingsWithDtrDisabledGetDtrAndTheFlowLimits) {
    // A Wine serial port always reports DTR enabled, so the adjustment of
    // the settings that configCOM reads is checked on the settings alone.
    DCB port;
    std::memset(&port, 0x5A, sizeof port);
    port.DCBlength = 28;
    port.BaudRate = 19200;
    port.fDtrControl = DTR_CONTROL_DISABLE;
    DCB want = port;
    want.fDtrControl = DTR_CONTROL_ENABLE;
    want.XonLim = 2048;
    want.XoffLim = 512;
    want.XonChar = 0x11;
    want.XoffChar = 0x13;
    for (unsigned defaultBaud : {19200u, 9600u}) {
        DCB d = port;
        posio::adjust_port_settings(&d, defaultBaud);
        EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0) << defaultBaud;
    }
    for (unsigned dtr : {DTR_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE}) {
        DCB d = port;
        d.fDtrControl = dtr;
        const DCB same = d;
        posio::adjust_port_settings(&d, 9600);
        EXPECT_EQ(std::memcmp(&d, &same, sizeof d), 0) << dtr;
    }
    DCB slow = port;
    slow.BaudRate = 2400;
    posio::adjust_port_settings(&slow, 9600);
    expect_defaults(slow);
}

TEST(ConfigCOM, PortsThatCannotBeOpenedReadOrSet) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    // 6 + 21 characters: the longest name whose device path fits.
    const std::wstring fits = L"C:\\pc\\" + std::wstring(21, L'f');
    const std::wstring tooLong = L"C:\\pc\\" + std::wstring(22, L'f');
    ScratchFile held(L"C:\\pc\\held"), plain(fits), longer(tooLong);
    HANDLE other = CreateFileW(held.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    DCB block;
    posio::apply_serial_defaults(&block);
    struct Case {
        std::wstring name;
        bool kept;
        int rc;
    } table[] = {
        {L"COM99", false, RC_COM_OPEN},
        {L"", false, RC_COM_OPEN},
        {L":", false, RC_COM_OPEN},
        {held.path, false, RC_COM_OPEN},        // held open elsewhere without sharing
        {held.path + L":", true, RC_COM_OPEN},
        {fits, false, RC_COM_GET_SETTING},      // opened; a file has no settings
        {fits + L":", false, RC_COM_GET_SETTING},
        {fits, true, RC_COM_SETTING},           // kept settings: nothing is read
        {tooLong, false, RC_COM_OPEN},          // refused although it exists
        {tooLong.substr(0, 27) + L"g", false, RC_COM_OPEN},  // not cut to fits
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + (c.kept ? " kept" : ""));
        DCB* prefs = c.kept ? &block : nullptr;
        EXPECT_EQ(configCOM(c.name.c_str(), 9600, nullptr, &prefs, 0), c.rc);
        EXPECT_EQ(prefs, c.kept ? &block : nullptr);
    }
    DCB* prefs = nullptr;
    EXPECT_EQ(configCOM(nullptr, 9600, nullptr, &prefs, 0), RC_COM_OPEN);
    CloseHandle(other);
    // configCOM closed every port it opened: the file opens exclusively now.
    for (const auto* f : {&held, &plain}) {
        HANDLE h = CreateFileW(f->path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
}

TEST(ConfigCOM, NoPlaceForTheSettingsGives261AndTouchesNothing) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    // A slow port with a default of 9600: any call that went ahead would
    // leave the defaults on it.
    set_port(2400);
    for (const wchar_t* name : {L"COM11", L"COM99", static_cast<const wchar_t*>(nullptr)})
        EXPECT_EQ(configCOM(name, 9600, nullptr, nullptr, 0), RC_COM_NO_SETTING);
    EXPECT_EQ(seen(port_state()), (Seen{2400, TWOSTOPBITS, 0x21, 0x22}));
}

TEST(SetDCB, ChangesOnlyTheBaudRateAndParityThatTheTextGives) {
    for (const auto& c : cases::settings_cases()) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 40)));
        for (unsigned char fill : {0x00, 0xFF, 0x5A}) {
            DCB d;
            std::memset(&d, fill, sizeof d);
            DCB want = d;
            if (c.setBaud) want.BaudRate = c.baud;
            if (c.parity != cases::kKeep) want.fParity = c.parity > 0;
            if (c.parity > 0) want.Parity = static_cast<BYTE>(c.parity);
            EXPECT_EQ(setDCB(&d, c.text.c_str()), 0);
            EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0) << "fill " << int(fill);
        }
    }
    DCB d;
    std::memset(&d, 0x5A, sizeof d);
    const DCB same = d;
    EXPECT_EQ(setDCB(&d, nullptr), 0);
    EXPECT_EQ(std::memcmp(&d, &same, sizeof d), 0);
    EXPECT_EQ(setDCB(nullptr, L"9600,n,8,1"), 0);
}

TEST(PortRecord, InitializePortThenSetUserPrefsAppliesTheRecord) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    set_port(4800);
    ComPortRecord r;
    std::memset(&r, 0, sizeof r);
    r.hostField0 = 0xA0;
    r.hostField1 = 0xA1;
    r.hostField4 = 0xA4;
    r.hostField5 = 0xA5;
    r.portName = L"\\\\.\\COM11";
    posio::apply_serial_defaults(&r.dcb);
    r.dcb.BaudRate = 38400;
    r.dcb.StopBits = TWOSTOPBITS;
    r.dcb.XonChar = 0x41;

    const int h = initializePort(&r);
    ASSERT_NE(h, 0);
    EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(h)), r.handle);
    EXPECT_EQ(setUserPrefs(&r), 1);
    CloseHandle(r.handle);
    EXPECT_EQ(seen(port_state()), (Seen{38400, TWOSTOPBITS, 0x41, 0x13}));
    EXPECT_EQ(r.hostField0 + r.hostField1 + r.hostField4 + r.hostField5, 0xA0u + 0xA1 + 0xA4 + 0xA5);

    // 3 data bits: the port refuses, and the result is not the success value.
    ASSERT_NE(initializePort(&r), 0);
    r.dcb.ByteSize = 3;
    EXPECT_NE(setUserPrefs(&r), 1);
    CloseHandle(r.handle);
}

TEST(PortRecord, FailedOpenStoresTheInvalidHandle) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    ComPortRecord r;
    std::memset(&r, 0, sizeof r);
    for (const wchar_t* name : {L"\\\\.\\COM99", L"", static_cast<const wchar_t*>(nullptr)}) {
        r.handle = nullptr;
        r.portName = name;
        EXPECT_EQ(initializePort(&r), 0);
        EXPECT_EQ(r.handle, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(initializePort(nullptr), 0);
    EXPECT_NE(setUserPrefs(&r), 1);  // the invalid handle
    EXPECT_NE(setUserPrefs(nullptr), 1);

    // A handle that is no serial port: SetCommState fails on it.
    ScratchFile file(L"C:\\pc\\record");
    r.portName = file.path.c_str();
    ASSERT_NE(initializePort(&r), 0);
    EXPECT_NE(setUserPrefs(&r), 1);
    // initializePort opened it without sharing.
    EXPECT_EQ(CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseHandle(r.handle);
}
