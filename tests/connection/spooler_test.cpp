// The spooler transport: real jobs on a CUPS raw queue whose device is a
// TCP printer of the test, checked through CUPS; and, through the spooler
// seam, the refusals that the platform's spooler never makes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "connection/seams.h"
#include "connection/state.h"
#include "cups_jobs.h"
#include "harness_env.h"
#include "helpers.h"
#include "tcp_printer.h"
#include "unix_command.h"

using fixtures::bytes;
using fixtures::TcpPrinter;
using fixtures::wide;

// Each pass notes the newest job id, sends, and takes the jobs with higher ids as its own. The one
// job found is then followed through CUPS to the bytes that reach the TCP printer.
TEST(Spooler, EachSendIsOneRawJobWithTheExactBytes) {
    POSIO_NEED_ENV(queue, "POSIO_CUPS_QUEUE");
    POSIO_NEED_ENV(port, "POSIO_CUPS_PORT");
    // The printer listens on the port that the queue delivers to, and has to be up before the
    // first send.
    TcpPrinter printer(TcpPrinter::Mode::Record, {}, static_cast<unsigned short>(std::stoi(port)));
    ASSERT_TRUE(printer.listening());
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    std::string large(70000, '\0');
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats: 0, 13, 26 and
    // so on, with index 20 giving 260, stored as 4.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13);
    // The explicit length keeps the zero bytes at the end, which a plain C string would lose; 14
    // counts the written \x00 and the literal's own terminator.
    const std::string payloads[] = {every, std::string("\x1b@Receipt\n\x1dV\x00", 14), large};

    ASSERT_EQ(VARO_DrvConnect(queue.c_str()), RC_OK);
    size_t n = 0;
    for (const std::string& data : payloads) {
        SCOPED_TRACE(data.size());
        const int before = fixtures::last_cups_job(queue);
        ASSERT_GE(before, 0) << "CUPS cannot be asked";
        ASSERT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_OK);

        std::vector<fixtures::CupsJob> jobs;
        ASSERT_TRUE(fixtures::cups_jobs(queue, &jobs));
        std::vector<int> made;
        // Any job made on the queue by someone else in the meantime would be counted too, so the
        // test needs the queue to itself.
        for (const auto& j : jobs)
            if (j.id > before) made.push_back(j.id);
        ASSERT_EQ(made.size(), 1u) << "one job per send";
        fixtures::CupsJob job;
        // The send returns once the job is handed over, so its final state has to be waited for.
        ASSERT_TRUE(fixtures::wait_cups_job(queue, made[0], &job)) << "job " << made[0];
        EXPECT_EQ(job.state, "completed");
        EXPECT_EQ(job.name, "Raw String");
        // The platform's spooler hands the data to CUPS without its data
        // type (the seam test below sees "RAW" at the spooler call); CUPS
        // then types it by content as one of the two kinds that a raw
        // queue passes on unfiltered.
        EXPECT_TRUE(job.format == "application/octet-stream" ||
                    job.format == "application/vnd.cups-raw")
            << job.format;
        EXPECT_TRUE(fixtures::cups_document(job.id) == data) << "the document CUPS holds";
        // The printer lives across all passes and keeps earlier connections, so pass n waits for n
        // in total and the last one belongs to this send.
        auto got = printer.wait_connections(++n);
        ASSERT_EQ(got.size(), n);
        EXPECT_TRUE(got.back().bytes == data) << got.back().bytes.size() << " bytes arrived";
    }
}

TEST(Spooler, ReadAndEmptySendsTouchNothing) {
    POSIO_NEED_ENV(queue, "POSIO_CUPS_QUEUE");
    const int before = fixtures::last_cups_job(queue);
    ASSERT_GE(before, 0);
    ASSERT_EQ(VARO_DrvConnect(queue.c_str()), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 0), RC_OK);
    EXPECT_EQ(VARO_SendCmd(nullptr, 4), RC_OK);

    unsigned char buf[8];
    // The fill value makes any write into the buffer visible, as a query on a printer reports
    // success without an answer.
    memset(buf, 0x5A, sizeof buf);
    unsigned len = sizeof buf;
    EXPECT_EQ(VARO_QueryCmd(bytes("?"), 1, buf, &len), RC_OK);
    // The length stays at 8 instead of dropping to 0, so a caller can't tell from it that nothing
    // was read.
    EXPECT_EQ(len, sizeof buf);
    for (unsigned char b : buf) EXPECT_EQ(b, 0x5A);

    const std::wstring name = wide(queue);
    PrinterDevice d(name.c_str());
    EXPECT_EQ(d.read(bytes("?"), 1, buf, &len), RC_OK);
    EXPECT_EQ(d.write(bytes("x"), 0), RC_OK);
    // The device opens its printer at the first write that has data, not when it is built, and a
    // read doesn't open it either.
    EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE) << "nothing was opened";
    EXPECT_EQ(len, sizeof buf);
    EXPECT_EQ(fixtures::last_cups_job(queue), before) << "no job was made";
}

// Building the device with an unknown name raises nothing; the name is first tried by the write.
TEST(Spooler, AnUnknownPrinterGives1281) {
    PrinterDevice d(L"no such printer here");
    EXPECT_EQ(d.write(bytes("x"), 1), RC_DRV_OPEN);
    EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
}

// The spare queue is removed from CUPS after the connect: the send reports
// what the spooler makes of it, at once, and a send to the good queue then
// arrives whole.
TEST(SpoolerFault, AQueueRemovedBetweenConnectAndSend) {
    POSIO_NEED_ENV(queue, "POSIO_CUPS_QUEUE");
    POSIO_NEED_ENV(port, "POSIO_CUPS_PORT");
    POSIO_NEED_ENV(spare, "POSIO_CUPS_SPARE");
    POSIO_NEED_ENV(spare_off, "POSIO_CUPS_SPARE_OFF");
    POSIO_NEED_ENV(spare_on, "POSIO_CUPS_SPARE_ON");
    // The connect has to come before the removal, because it refuses a queue that the spooler
    // doesn't know.
    ASSERT_EQ(VARO_DrvConnect(spare.c_str()), RC_OK);
    std::string out;
    ASSERT_TRUE(fixtures::run_unix(spare_off, &out)) << out;

    const std::string lost = "\x1b@sent after the queue went away\n";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = VARO_SendCmd(bytes(lost), static_cast<unsigned>(lost.size()));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("send to a removed queue: %d after %.3f s\n", rc, took);
    // The earlier steps are still accepted for the missing queue; the loss only shows when the
    // document is ended and the job is handed over.
    EXPECT_EQ(rc, RC_DRV_END_DOC);
    EXPECT_LT(took, 5.0) << "the spooler call has no wait of its own to run out";
    // The checks on the send are EXPECTs, so a failed one still gets here and the spare queue is
    // put back.
    ASSERT_TRUE(fixtures::run_unix(spare_on, &out)) << out;

    TcpPrinter printer(TcpPrinter::Mode::Record, {}, static_cast<unsigned short>(std::stoi(port)));
    ASSERT_TRUE(printer.listening());
    const std::string data = "\x1b@after the removal\n";
    // The state still names the spare queue, so the good one has to be connected anew.
    ASSERT_EQ(VARO_DrvConnect(queue.c_str()), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_OK);
    const auto got = printer.wait_connections(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, data);
}

// ---- refusals, through the spooler seam ---------------------------------

namespace {

// A spooler that records every call and fails the one step it is told to;
// "short" takes one byte less than given.
struct FakeSpooler {
    // Holds a step name, or is empty for no failure. "short" matches no step, so every call then
    // succeeds and only the written count is wrong.
    std::string fail;
    std::vector<std::string> calls;
    // The strings are copied, since the document info belongs to the caller and may be gone after
    // the call.
    std::wstring doc_name, doc_type;
    bool output_file_null = false;
    DWORD level = 0, write_length = 0;
    // Kept only to compare addresses; it is never read through.
    const void* write_data = nullptr;
    HANDLE closed = nullptr;
};
// The spooler functions are plain function pointers without a context argument, so they reach the
// current record through this global. It is null while no UseFake is alive.
FakeSpooler* fake = nullptr;
// An arbitrary non-null value that is only compared, never used as a real handle.
HANDLE const kFakePrinter = reinterpret_cast<HANDLE>(0x5150);

// The name is recorded before the outcome is chosen, so a refused step still appears in the calls.
BOOL step(const char* name) {
    fake->calls.push_back(name);
    return fake->fail == name ? FALSE : TRUE;
}
BOOL WINAPI fake_open(LPWSTR, LPHANDLE printer, LPPRINTER_DEFAULTSW d) {
    // A request for other access rights fails without being recorded, so the missing "open" in the
    // call list tells it apart from a chosen failure.
    if (!d || d->DesiredAccess != PRINTER_ALL_ACCESS) return FALSE;
    *printer = kFakePrinter;
    // The handle has been written even when the open is refused, so the device must go by the
    // result and not by the handle.
    return step("open");
}
DWORD WINAPI fake_start_doc(HANDLE, DWORD level, LPBYTE info) {
    const DOC_INFO_1W* doc = reinterpret_cast<const DOC_INFO_1W*>(info);
    fake->level = level;
    fake->doc_name = doc->pDocName ? doc->pDocName : L"(null)";
    fake->doc_type = doc->pDatatype ? doc->pDatatype : L"(null)";
    fake->output_file_null = doc->pOutputFile == nullptr;
    // The real call returns a job id, with 0 for failure; any nonzero number would do here.
    return step("startDoc") ? 7 : 0;
}
BOOL WINAPI fake_start_page(HANDLE) { return step("startPage"); }
// In the "short" case the call reports success with one byte missing, 4 of the 5 bytes sent below,
// so only a check of the count can notice.
BOOL WINAPI fake_write(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
    fake->write_data = data;
    fake->write_length = length;
    *written = fake->fail == "short" ? length - 1 : length;
    return step("write");
}
BOOL WINAPI fake_end_page(HANDLE) { return step("endPage"); }
BOOL WINAPI fake_end_doc(HANDLE) { return step("endDoc"); }
BOOL WINAPI fake_close(HANDLE printer) {
    fake->closed = printer;
    return step("close");
}
// The table is filled by position, so the order has to match the members of SpoolerApi.
const posio::SpoolerApi kFake = {fake_open,     fake_start_doc, fake_start_page, fake_write,
                                 fake_end_page, fake_end_doc,   fake_close};

struct UseFake {
    // Members are initialised before the constructor body, so this one is handed the seams before
    // kFake replaces the spooler.
    posio::ConnectionSeamsOverride restore{posio::connection_seams()};
    explicit UseFake(FakeSpooler* f) {
        fake = f;
        posio::connection_seams().spooler = kFake;
    }
    // The body runs before the member is destroyed, so a device still alive after this point would
    // call a fake without a record.
    ~UseFake() { fake = nullptr; }
};

}  // namespace

// A started document is ended whatever fails later, but a page is ended only if it was started.
// The result names the step that failed, even though later steps succeed.
TEST(SpoolerSeam, RefusalsEndWhatWasStartedAndKeepThePrinterOpen) {
    using Calls = std::vector<std::string>;
    // There is no "close" in the list because it is compared while the device is still alive.
    const Calls full = {"open", "startDoc", "startPage", "write", "endPage", "endDoc"};
    struct Case {
        std::string fail;
        int rc;
        Calls calls;
    } cases[] = {
        {"", RC_OK, full},
        {"startDoc", RC_DRV_START_DOC, {"open", "startDoc"}},
        {"startPage", RC_DRV_START_PAGE, {"open", "startDoc", "startPage", "endDoc"}},
        {"write", RC_DRV_WRITE, full},
        {"endPage", RC_DRV_END_PAGE, full},
        {"endDoc", RC_DRV_END_DOC, full},
        {"short", RC_DRV_WRITE_SHORT, full},
        {"open", RC_DRV_OPEN, {"open"}},
    };
    const std::string data = "\x1b@raw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        FakeSpooler f;
        f.fail = c.fail;
        {
            // Declared before the device and so destroyed after it, which lets the device's
            // closing call still reach the fake. The record outlives both.
            UseFake use(&f);
            PrinterDevice d(L"any printer");
            EXPECT_EQ(d.write(bytes(data), static_cast<unsigned>(data.size())), c.rc);
            EXPECT_EQ(f.calls, c.calls);
            EXPECT_EQ(d.handle, c.fail == "open" ? INVALID_HANDLE_VALUE : kFakePrinter)
                << "open after a failure, until destroyed";
        }
        // A printer that never opened must not be closed either.
        if (c.fail == "open") {
            EXPECT_EQ(f.closed, nullptr);
            continue;
        }
        // The scope has ended, so the destructor has made its call by now.
        EXPECT_EQ(f.calls.back(), "close");
        EXPECT_EQ(f.closed, kFakePrinter);
        EXPECT_EQ(f.level, 1u);
        EXPECT_EQ(f.doc_name, L"Raw String");
        EXPECT_EQ(f.doc_type, L"RAW");
        EXPECT_TRUE(f.output_file_null);
        // The startDoc and startPage cases stop before the write, which leaves the length at 0 and
        // nothing to compare.
        if (f.write_length) {
            EXPECT_EQ(f.write_data, data.data()) << "the bytes are passed unchanged";
            EXPECT_EQ(f.write_length, data.size());
        }
    }
}

TEST(SpoolerSeam, EverySendOnOneDeviceIsItsOwnJobOnOneHandle) {
    FakeSpooler f;
    UseFake use(&f);
    {
        // The inner scope destroys the device while the fake is still installed, so that "close"
        // is in the list when it is compared.
        PrinterDevice d(L"any printer");
        f.fail = "write";
        EXPECT_EQ(d.write(bytes("a"), 1), RC_DRV_WRITE);
        f.fail = "";
        // The failed send before it has ended its own document, so this one starts a fresh job on
        // the handle already open.
        EXPECT_EQ(d.write(bytes("b"), 1), RC_OK);
    }
    // One "open" and one "close" enclose two full job sequences, the first of them from the send
    // whose write failed.
    const std::vector<std::string> expected = {
        "open",   "startDoc", "startPage", "write",   "endPage", "endDoc",
        "startDoc", "startPage", "write", "endPage", "endDoc", "close"};
    EXPECT_EQ(f.calls, expected);
}
