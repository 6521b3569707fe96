// The USB transport and the USB connect calls against a named-pipe printer,
// and, through a device interface registered by the test, the connect to the
// first supported printer and to given IDs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "connection/state.h"
#include "link/seams.h"
#include "fake_devices.h"
#include "harness_env.h"
#include "helpers.h"
#include "port_witness.h"
#include "posio/discovery.h"
#include "usb_pipe_printer.h"

namespace {

using fixtures::bytes;
using fixtures::narrow;
using fixtures::pattern;
using fixtures::UsbPipePrinter;
constexpr unsigned kChunk = 2097152;

std::wstring pipe_name(const wchar_t* what) {
    return L"usbprn_vid_2d84&pid_5801_" + fixtures::unique_tag() + L"_" + what;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Shortens the write bound for one test and puts it back afterwards.
struct ShortWriteBound {
    posio::TimingOverride saved{posio::timing()};
    ShortWriteBound(unsigned long wait, unsigned long completion) {
        posio::timing().usbWriteLimitMs = wait + completion;
    }
};

}  // namespace

TEST(UsbConnect, RecordsThePathAndSendsInChunksOfTwoMebibytes) {
    UsbPipePrinter printer(pipe_name(L"chunks"), UsbPipePrinter::Mode::Record);
    ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_USB));
    EXPECT_EQ(narrow(g_configState.portName), printer.narrow_path());
    EXPECT_EQ(g_configState.portSetting, nullptr);

    const auto data = pattern(kChunk + 1);
    ASSERT_EQ(VARO_SendCmd(bytes(data), kChunk), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes(data), kChunk + 1), RC_OK);
    const auto got = printer.wait_messages(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), kChunk);
    EXPECT_EQ(got[1].size(), kChunk);
    EXPECT_EQ(got[2].size(), 1u);
    EXPECT_EQ(got[0], data.substr(0, kChunk));
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2][0], data[kChunk]);
}

TEST(UsbConnect, NothingToSendOpensNothing) {
    {
        UsbPipePrinter printer(pipe_name(L"empty"), UsbPipePrinter::Mode::Record);
        ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
    }
    // The printer is gone: a send that opened its path would fail.
    EXPECT_EQ(VARO_SendCmd(nullptr, 5), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 0), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 1), RC_USB_OPEN);  // the witness
}

TEST(UsbConnect, AFailingSecondChunkGivesItsCodeAfterTheFirstArrived) {
    UsbPipePrinter printer(pipe_name(L"second"), UsbPipePrinter::Mode::CloseAfterFirst);
    ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
    const auto data = pattern(2 * kChunk);
    EXPECT_EQ(VARO_SendCmd(bytes(data), 2 * kChunk), RC_USB_WRITE);
    const auto got = printer.wait_messages(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), kChunk);
}

// A device that takes in part of a chunk and reports it (a file on a
// small file system behind a device path, tests/fixtures/usb.sh).
TEST(UsbConnect, AShortWriteGives1028) {
    POSIO_NEED_ENV(path, "POSIO_USB_SHORT");
    POSIO_NEED_ENV(file, "POSIO_USB_SHORT_FILE");
    HANDLE empty = CreateFileW(fixtures::unix_to_wine_path(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, TRUNCATE_EXISTING, 0, nullptr);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    CloseHandle(empty);
    ASSERT_EQ(VARO_UsbConnect(path.c_str()), RC_OK);
    const std::string data = pattern(16384);  // four times what fits
    EXPECT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_USB_WRITE_SHORT);
    const std::wstring wpath = fixtures::wide(path);
    USBDevice d(wpath.c_str());
    EXPECT_EQ(d.write(bytes(data), static_cast<unsigned>(data.size())), RC_USB_WRITE_SHORT);
    EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);  // closed after the failure
}

TEST(UsbConnect, UnreachablePathsGive1025AndLeaveNoConnection) {
    UsbPipePrinter printer(pipe_name(L"clear"), UsbPipePrinter::Mode::Record);
    const std::string missing = "\\\\.\\pipe\\posio_no_such_printer";
    using Connect = int (*)();
    const struct {
        const char* what;
        Connect connect;
    } cases[] = {
        {"null path, no supported printer", [] { return VARO_UsbConnect(nullptr); }},
        {"empty path, no supported printer", [] { return VARO_UsbConnect(""); }},
        {"twin, empty path", [] { return VQ_UsbConnect(""); }},
        {"missing path", [] { return VARO_UsbConnect("\\\\.\\pipe\\posio_no_such_printer"); }},
        {"unknown IDs", [] { return VARO_UsbConnectWithPidVid(0x7E57, 0x0BAD); }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
        EXPECT_EQ(c.connect(), RC_USB_OPEN) << c.what;
        EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NONE)) << c.what;
        EXPECT_EQ(g_configState.portName[0], L'\0') << c.what;
        EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1), RC_NO_DEVICE);
    }
    EXPECT_TRUE(printer.wait_messages(1, 200).empty());
}

TEST(UsbConnect, NamesThatAreNotDevicePathsGive1025AndCreateNothing) {
    UsbPipePrinter printer(pipe_name(L"names"), UsbPipePrinter::Mode::Record);
    DeleteFileA("A");  // left by a build that still made it
    // A file that is there already, by a plain name and by a drive path.
    const std::string kept = "posio_usb_kept_" + narrow(fixtures::unique_tag().c_str()) + ".bin";
    {
        FILE* f = std::fopen(kept.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("kept", f);
        std::fclose(f);
    }
    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
    const std::string kept_drive = std::string("\\\\?\\") + cwd + "\\" + kept;
    const std::string fresh = "posio_usb_fresh_" + narrow(fixtures::unique_tag().c_str());
    // The system folds this into a drive path in the working folder.
    const std::string dots = "posio_usb_dots_" + narrow(fixtures::unique_tag().c_str());
    const std::string dotted = std::string("\\\\.\\pipe\\..\\") + cwd + "\\" + dots;
    const char* names[] = {"A", "%s%n%s%x", "\xB4\xF2\xD3\xA1\xBB\xFA",  // a code-page-936 name
                           fresh.c_str(), kept.c_str(), kept_drive.c_str(), dotted.c_str()};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
        EXPECT_EQ(VARO_UsbConnect(name), RC_USB_OPEN);
        EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NONE));
        EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("receipt"), 7), RC_NO_DEVICE);
    }
    for (const std::string& name : {std::string("A"), fresh, dots})
        EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << name << " was made";

    // The class refuses them as well, and a write creates nothing either.
    const std::wstring fresh_w(fresh.begin(), fresh.end()), kept_w(kept.begin(), kept.end());
    for (const std::wstring& name : {fresh_w, kept_w}) {
        USBDevice d(name.c_str());
        EXPECT_EQ(d.write(reinterpret_cast<const unsigned char*>("receipt"), 7), RC_USB_OPEN);
        EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES);
    char content[16] = {};
    FILE* f = std::fopen(kept.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(content, 1, sizeof content - 1, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(content, "kept") << "nothing was written into the file";
    std::remove(kept.c_str());
    EXPECT_TRUE(printer.wait_messages(1, 100).empty());
}

TEST(UsbConnect, FindsTheFirstSupportedPrinterAndTheDeviceWithGivenIds) {
    const std::wstring tag = fixtures::unique_tag();
    // A printer-class interface of a supported model, and a plain USB device
    // interface of any maker, each leading to a pipe printer.
    fixtures::FakeInterface printerIface(fixtures::kUsbPrintInterface,
                                         L"USB\\VID_2D84&PID_8003\\" + tag + L"PRN");
    fixtures::FakeInterface deviceIface(fixtures::kUsbDeviceInterface,
                                        L"USB\\VID_7E57&PID_0C0D\\" + tag + L"DEV");
    ASSERT_TRUE(printerIface.ok() && deviceIface.ok());
    UsbPipePrinter first(pipe_name(L"first"), UsbPipePrinter::Mode::Record);
    UsbPipePrinter byIds(pipe_name(L"byids"), UsbPipePrinter::Mode::Record);
    fixtures::DeviceAlias a(printerIface.path(), L"\\Device\\NamedPipe\\" + pipe_name(L"first"));
    fixtures::DeviceAlias b(deviceIface.path(), L"\\Device\\NamedPipe\\" + pipe_name(L"byids"));
    ASSERT_TRUE(a.ok() && b.ok());

    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(VARO_UsbConnect(empty), RC_OK);
        EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_USB));
        EXPECT_EQ(narrow(g_configState.portName), printerIface.narrow_path());
    }
    ASSERT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("first"), 5), RC_OK);

    ASSERT_EQ(VARO_UsbConnectWithPidVid(0x0C0D, 0x7E57), RC_OK);
    EXPECT_EQ(narrow(g_configState.portName), deviceIface.narrow_path());
    ASSERT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("by ids"), 6), RC_OK);

    EXPECT_EQ(first.wait_messages(1), std::vector<std::string>{"first"});
    EXPECT_EQ(byIds.wait_messages(1), std::vector<std::string>{"by ids"});
}

TEST(UsbQuery, ReadsTheAnswerAndRefusesNoRoom) {
    UsbPipePrinter printer(pipe_name(L"query"), UsbPipePrinter::Mode::Answer, std::string("\x12\x00\x34", 3));
    ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
    const unsigned char query[] = {0x10, 0x04, 0x01};
    unsigned char buf[16] = {};
    unsigned len = sizeof buf;
    ASSERT_EQ(VARO_QueryCmd(query, 3, buf, &len), RC_OK);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), std::string("\x12\x00\x34", 3));

    // A capacity of 0: the query still goes out, nothing can come back.
    len = 0;
    EXPECT_EQ(VARO_QueryCmd(query, 3, buf, &len), RC_USB_READ);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(printer.wait_messages(2).size(), 2u);
}

TEST(UsbDevice, WithoutPathDoesNothingAndCopiesStartClosed) {
    USBDevice none(nullptr);
    const unsigned char b = 1;
    unsigned char buf[4] = {9, 9, 9, 9};
    unsigned len = 4;
    EXPECT_EQ(none.write(&b, 1), RC_OK);
    EXPECT_EQ(none.read(&b, 1, buf, &len), RC_OK);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(buf[0], 9);

    UsbPipePrinter printer(pipe_name(L"copy"), UsbPipePrinter::Mode::Record);
    const std::wstring path = printer.path();
    USBDevice device(path.c_str());
    ASSERT_EQ(device.write(&b, 1), RC_OK);
    EXPECT_NE(device.handle, INVALID_HANDLE_VALUE);
    USBDevice copy(device);
    EXPECT_EQ(copy.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(copy.portName, device.portName);
    ASSERT_EQ(copy.write(&b, 1), RC_OK);  // opens its own handle
    EXPECT_NE(copy.handle, device.handle);
    EXPECT_EQ(printer.wait_messages(2).size(), 2u);
}

TEST(UsbDevice, AWriteThePrinterNeverTakesInIsCancelledAfterTheBound) {
    // The bound is the library's 10 s + 110 s; shortened here to show it.
    ShortWriteBound shortBound(200, 800);
    UsbPipePrinter stuck(pipe_name(L"stuck"), UsbPipePrinter::Mode::Stall);
    const std::wstring path = stuck.path();
    const auto data = pattern(256 * 1024);  // far more than the pipe buffers
    USBDevice device(path.c_str());
    // A first byte fits the pipe's buffer and opens the path for the witness.
    ASSERT_EQ(device.write(bytes("x"), 1), RC_OK);
    fixtures::PortWitness witness(device.handle);
    ASSERT_TRUE(witness.ok());
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = device.write(bytes(data), static_cast<unsigned>(data.size()));
    const bool left = witness.left_pending();
    const double took = seconds_since(t0);
    EXPECT_EQ(rc, RC_USB_WRITE);
    EXPECT_FALSE(left) << "the write was left pending";
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(device.handle, INVALID_HANDLE_VALUE);  // closed after the failure

    // A printer that is slow but takes everything in within the bound: the
    // write succeeds although it took longer than the failed one above.
    UsbPipePrinter slow(pipe_name(L"slow"), UsbPipePrinter::Mode::Stall, {}, 600);
    posio::timing().usbWriteLimitMs = 5000;
    const std::wstring slowPath = slow.path();
    USBDevice late(slowPath.c_str());
    EXPECT_EQ(late.write(bytes(data), static_cast<unsigned>(data.size())), RC_OK);
    const auto got = slow.wait_messages(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), data.size());
}

// The read that got no answer is cancelled and waited for before the call
// returns (the wait shortened here).
TEST(UsbQuery, AReadWithoutAnswerLeavesNothingPending) {
    posio::TimingOverride saved{posio::timing()};
    posio::timing().usbReadWaitMs = 300;
    UsbPipePrinter printer(pipe_name(L"unanswered"), UsbPipePrinter::Mode::Silent);
    const std::wstring path = printer.path();
    USBDevice device(path.c_str());
    ASSERT_EQ(device.write(bytes("?"), 1), RC_OK);
    fixtures::PortWitness witness(device.handle);
    ASSERT_TRUE(witness.ok());
    unsigned char buf[8] = {0xEE};
    unsigned len = sizeof buf;
    const int rc = device.read(nullptr, 0, buf, &len);
    const bool left = witness.left_pending();
    EXPECT_EQ(rc, RC_USB_READ);
    EXPECT_FALSE(left) << "the read was left pending";
    EXPECT_EQ(len, sizeof buf);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(device.handle, INVALID_HANDLE_VALUE);
}

TEST(UsbQuery, APrinterThatNeverAnswersGives1027AfterAbout30s) {
    UsbPipePrinter printer(pipe_name(L"mute"), UsbPipePrinter::Mode::Silent);
    ASSERT_EQ(VARO_UsbConnect(printer.narrow_path().c_str()), RC_OK);
    const unsigned char query[] = {0x10, 0x04, 0x02};
    unsigned char buf[8] = {0xEE};
    unsigned len = sizeof buf;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VARO_QueryCmd(query, 3, buf, &len), RC_USB_READ);
    const double took = seconds_since(t0);
    EXPECT_GE(took, 29.0);
    EXPECT_LT(took, 45.0);
    EXPECT_EQ(len, sizeof buf);
    EXPECT_EQ(buf[0], 0xEE);
}

// The printer breaks the connection when it has taken in part of the first
// chunk: the send ends with 1026 as soon as the break is seen, far inside
// its 120 s bound, and a send to a good printer then arrives whole.
TEST(UsbFault, APrinterBrokenMidChunkGives1026AtOnce) {
    UsbPipePrinter broken(pipe_name(L"broken"), UsbPipePrinter::Mode::BreakMidChunk);
    ASSERT_EQ(VARO_UsbConnect(broken.narrow_path().c_str()), RC_OK);
    const auto data = pattern(2 * kChunk);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_USB_WRITE);
    const double took = seconds_since(t0);
    std::printf("send to a printer broken mid-chunk: %.3f s\n", took);
    const double bound = posio::timing().usbWriteLimitMs / 1000.0;
    EXPECT_LT(took, bound + 5.0);
    EXPECT_LT(took, 5.0) << "the break ended the send, not the bound";
    const auto got = broken.wait_messages(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), UsbPipePrinter::kBreakBytes) << "broken in the middle of the chunk";

    UsbPipePrinter good(pipe_name(L"afterbreak"), UsbPipePrinter::Mode::Record);
    ASSERT_EQ(VARO_UsbConnect(good.narrow_path().c_str()), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes(data), kChunk + 1), RC_OK);
    const auto after = good.wait_messages(2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], data.substr(0, kChunk));
    EXPECT_EQ(after[1].size(), 1u);
}
