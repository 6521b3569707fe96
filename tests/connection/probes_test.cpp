// The serial, parallel and spooler probes of the connect calls, against a
// pty pair behind COM11, a file behind LPT7 and a CUPS raw queue.
#include <gtest/gtest.h>

#include <string>

#include "connection/state.h"
#include "harness_env.h"
#include "helpers.h"

using fixtures::narrow;

namespace {

// A refused connect has to leave all three fields empty, since a leftover type, name or settings
// pointer would still describe the port of the earlier connection.
void expect_no_connection() {
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NONE));
    EXPECT_EQ(g_configState.portName[0], L'\0');
    EXPECT_EQ(g_configState.portSetting, nullptr);
}

// The flag bitfields of a DCB follow two 4-byte members, DCBlength and BaudRate, hence offset 8.
// Comparing the whole word also catches a flag that nobody thought to check by name.
unsigned flag_word(const DCB& d) {
    unsigned w;
    memcpy(&w, reinterpret_cast<const char*>(&d) + 8, 4);
    return w;
}

}  // namespace

TEST(ComConnect, RecordsTheNameWithoutColonAndTheDefaults) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    ASSERT_EQ(VARO_ComConnect("COM11:", 19200), RC_OK);
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_COM));
    EXPECT_EQ(narrow(g_configState.portName), "COM11");
    // The state points at the one global DCB, so the next serial connect overwrites these
    // settings.
    EXPECT_EQ(g_configState.portSetting, &g_comDcb);
    EXPECT_EQ(g_comDcb.DCBlength, 28u);
    EXPECT_EQ(g_comDcb.BaudRate, 19200u);
    // Bit 0 is fBinary and bits 4 and 5 hold fDtrControl, so 0x11 is binary mode plus
    // DTR_CONTROL_ENABLE (1 << 4), with every other flag zero.
    EXPECT_EQ(flag_word(g_comDcb), 0x11u);
    EXPECT_EQ(g_comDcb.XonLim, 2048);
    EXPECT_EQ(g_comDcb.XoffLim, 512);
    EXPECT_EQ(g_comDcb.ByteSize, 8);
    EXPECT_EQ(g_comDcb.Parity, 0);
    EXPECT_EQ(g_comDcb.StopBits, 0);
    EXPECT_EQ(g_comDcb.XonChar, 0x11);
    EXPECT_EQ(g_comDcb.XoffChar, 0x13);
    // The OR is zero only if all three characters are zero.
    EXPECT_EQ(g_comDcb.ErrorChar | g_comDcb.EofChar | g_comDcb.EvtChar, 0);
}

TEST(ComConnect, UnopenableNamesGive257AndClearAnEarlierConnection) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    const std::string too_long = "COM11" + std::string(40, 'X');
    // The names are one that is empty once its colon is dropped, an empty one, a port that does
    // not exist and one of 45 characters.
    for (const char* bad : {":", "", "COM99", too_long.c_str()}) {
        // Each pass connects to a good port first, so that the refusal has something to clear.
        ASSERT_EQ(VARO_ComConnect("COM11", 9600), RC_OK);
        EXPECT_EQ(VARO_ComConnect(bad, 9600), RC_COM_OPEN) << bad;
        expect_no_connection();
        // With the state cleared, the send finds no device instead of going to the earlier COM11.
        EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1), RC_NO_DEVICE);
        ComParam p = {9600, 8, 0, 0, 0};
        EXPECT_EQ(VARO_ComConnect2(bad, &p), RC_COM_OPEN) << bad;
        expect_no_connection();
    }
}

TEST(ComConnect2, RecordsTheSettingsWithoutApplyingThem) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    // 3 data bits is refused by the port, but only the first send applies it.
    ComParam p = {4800, 0x103, 0x202, 0x301, FLOW_NONE};
    ASSERT_EQ(VARO_ComConnect2("COM11", &p), RC_OK);
    EXPECT_EQ(narrow(g_configState.portName), "COM11");
    EXPECT_EQ(g_configState.portSetting, &g_comDcb);
    EXPECT_EQ(g_comDcb.BaudRate, 4800u);
    EXPECT_EQ(g_comDcb.ByteSize, 3);  // low bytes only
    // 0x202 is cut to 0x02 and 0x301 to 0x01, as 0x103 was to 3.
    EXPECT_EQ(g_comDcb.Parity, 2);
    EXPECT_EQ(g_comDcb.StopBits, 1);
}

TEST(ComConnect2, FlowControlTable) {
    POSIO_NEED_ENV(pairs, "POSIO_COM_PAIRS");
    struct Case {
        unsigned flow, cts, dtr, outx, inx;
    } cases[] = {
        {FLOW_NONE, 0, DTR_CONTROL_DISABLE, 0, 0},
        {FLOW_HARDWARE, 1, DTR_CONTROL_ENABLE, 0, 0},
        {FLOW_XONXOFF, 0, DTR_CONTROL_DISABLE, 1, 1},
        {7, 0, DTR_CONTROL_DISABLE, 0, 0},
    };
    // All rows write the same global DCB, so their order matters: the XON/XOFF row also shows that
    // the CTS flag of the hardware row is cleared, and the last row that an unknown value such as
    // 7 resets fOutX and fInX and acts like FLOW_NONE.
    for (const Case& c : cases) {
        ComParam p = {9600, 8, 0, 0, c.flow};
        ASSERT_EQ(VARO_ComConnect2("COM11", &p), RC_OK);
        EXPECT_EQ(g_comDcb.fOutxCtsFlow, c.cts) << c.flow;
        EXPECT_EQ(g_comDcb.fDtrControl, c.dtr) << c.flow;
        EXPECT_EQ(g_comDcb.fOutX, c.outx) << c.flow;
        EXPECT_EQ(g_comDcb.fInX, c.inx) << c.flow;
        EXPECT_EQ(g_comDcb.fBinary, 1u);
        // RTS stays disabled in every row, even with hardware flow control.
        EXPECT_EQ(g_comDcb.fRtsControl, static_cast<unsigned>(RTS_CONTROL_DISABLE));
        EXPECT_EQ(g_comDcb.XonLim, 2048);
    }
}

TEST(LptConnect, RecordsAnOpenablePortAndRefusesAMissingOne) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    ASSERT_EQ(VARO_LptConnect("LPT7:"), RC_OK);
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_LPT));
    EXPECT_EQ(narrow(g_configState.portName), "LPT7");
    EXPECT_EQ(g_configState.portSetting, nullptr);
    // LPT7 is still recorded here, so this also shows that a refusal drops the earlier port.
    EXPECT_EQ(VARO_LptConnect("LPT8"), RC_LPT_OPEN);
    expect_no_connection();
}

TEST(LptConnect, ThePortIsOpenedExclusively) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    // Share mode 0 makes any other open fail while this handle lives, so the connect can only be
    // refused if it really opens the port.
    HANDLE held = CreateFileW(L"LPT7", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(VARO_LptConnect("LPT7"), RC_LPT_OPEN);
    CloseHandle(held);
    // The same call succeeds once the handle is closed, which pins the refusal above on the held
    // port.
    EXPECT_EQ(VARO_LptConnect("LPT7"), RC_OK);
}

TEST(DrvConnect, RecordsAQueueAndRefusesAnUnknownOne) {
    POSIO_NEED_ENV(queue, "POSIO_CUPS_QUEUE");
    ASSERT_EQ(VARO_DrvConnect(queue.c_str()), RC_OK);
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_DRV));
    EXPECT_EQ(narrow(g_configState.portName), queue);
    EXPECT_EQ(g_configState.portSetting, nullptr);
    EXPECT_EQ(VARO_DrvConnect("no such printer here"), RC_DRV_OPEN);
    expect_no_connection();
}
