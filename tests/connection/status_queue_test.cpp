// The status layer on printer queues: a CUPS raw queue of the run in each
// state CUPS gives it (ready, stopped, rejecting, removed), as Wine's
// spooler reports them; and, through the seam, the queue and job states
// that Wine never reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "connection/seams.h"
#include "connection/state.h"
#include "cups_jobs.h"
#include "harness_env.h"
#include "helpers.h"
#include "tcp_printer.h"
#include "unix_command.h"

#include "posio/status.h"
#include "status_records.h"

using fixtures::bytes;

namespace {

constexpr int U = POSIO_UNKNOWN, Y = POSIO_YES;

bool unix_ok(const std::string& script) {
    std::string out;
    const bool ok = fixtures::run_unix(script, &out);
    if (!out.empty()) std::printf("%s: %s", script.c_str(), out.c_str());
    return ok;
}

}  // namespace

// The spare queue in each state: what Wine reports of it, and what a job
// sent to it becomes. Each state is undone before the next.
TEST(QueueStatus, CupsQueueStatesAsWineReportsThem) {
    POSIO_NEED_ENV(port, "POSIO_CUPS_PORT");
    POSIO_NEED_ENV(spare, "POSIO_CUPS_SPARE");
    POSIO_NEED_ENV(spare_off, "POSIO_CUPS_SPARE_OFF");
    POSIO_NEED_ENV(spare_on, "POSIO_CUPS_SPARE_ON");
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Record, {},
                                 static_cast<unsigned short>(std::stoi(port)));
    ASSERT_TRUE(printer.listening());
    struct Case {
        const char* name;
        std::string before, after;  // Unix commands that set the state and undo it
        bool removed;
        int statusRc, jobRc;
        unsigned outcome;
    } cases[] = {
        // Wine hands the job to CUPS at EndDocPrinter and forgets it: it
        // has left the queue, and CUPS holds it while the queue is stopped.
        {"ready", "true", "true", false, 0, 0, POSIO_JOB_PRINTED},
        // The job CUPS holds is cancelled before the queue starts again: it
        // would otherwise reach the shared port in a later test.
        {"stopped", "cupsdisable " + spare, "cancel -a " + spare + " && cupsenable " + spare, false, 0,
         0, POSIO_JOB_PRINTED},
        // CUPS refuses the job, and EndDocPrinter fails. A removed queue
        // still opens: Wine lists its queues once, at process start.
        {"rejecting", "cupsreject " + spare, "cupsaccept " + spare, false, 0, RC_DRV_END_DOC,
         POSIO_JOB_LINK_ERROR},
        {"removed", spare_off, spare_on, true, 0, RC_DRV_END_DOC, POSIO_JOB_LINK_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(VARO_DrvConnect(spare.c_str()), RC_OK);
        ASSERT_TRUE(unix_ok(c.before));
        PosioStatus s = blank_status();
        const int rc = POSIO_ReadStatus(&s, 0);
        const std::string data = std::string("\x1b@queue ") + c.name + "\n";
        PosioJob j = blank_job();
        const int job = POSIO_SendJob(bytes(data), static_cast<unsigned>(data.size()),
                                      POSIO_JOB_CHECK_FIRST, 5000, &j);
        std::printf("%s: status %d (Status 0x%X, Attributes 0x%X); job %d, outcome %u, id %u, "
                    "%u ms\n",
                    c.name, rc, s.queueStatus, s.queueAttributes, job, j.outcome, j.jobId,
                    j.elapsedMs);
        EXPECT_EQ(rc, c.statusRc);
        EXPECT_EQ(s.answered, unsigned(POSIO_ANSWER_QUEUE));
        EXPECT_NE(s.online, Y) << "a queue alone never says online";
        // Wine passes no CUPS state on, in any of these states.
        EXPECT_EQ(s.queueStatus, 0u);
        EXPECT_EQ(job, c.jobRc);
        EXPECT_EQ(j.outcome, c.outcome);
        EXPECT_NE(j.jobId, 0u) << "StartDocPrinter's id";
        EXPECT_EQ(j.statusBefore.answered, unsigned(POSIO_ANSWER_QUEUE));
        ASSERT_TRUE(unix_ok(c.after));
        // The job CUPS made (none when it refused): its id is CUPS's own,
        // not the one Wine's StartDocPrinter gave.
        if (!c.removed) std::printf("%s: CUPS's last job %d\n", c.name, fixtures::last_cups_job(spare));
    }
    // Nothing of this test may reach the shared port after it ends.
    EXPECT_TRUE(unix_ok("cancel -a " + spare));
}

// Opening a queue that does not exist fails as the connect would.
TEST(QueueStatus, AnUnknownQueue) {
    _t_CONFIG_STATE link{};
    link.portType = PORT_DRV;
    std::wcscpy(link.portName, L"no such queue here");
    PosioStatus s = blank_status();
    EXPECT_EQ(POSIO_ReadLinkStatus(&link, &s, 0), RC_DRV_OPEN);
    EXPECT_EQ(s.online, U);
}

// ---- through the seam: states that Wine never reports ----------------------

namespace {
DWORD g_printerStatus = 0, g_jobStatus = 0;
bool g_jobGone = false;
int g_startDocs = 0;
BOOL WINAPI fake_get_printer(HANDLE h, DWORD level, LPBYTE info, DWORD size, LPDWORD needed) {
    // The real record, with the state of the case.
    if (!posio::system_status_api().getPrinter(h, level, info, size, needed)) return FALSE;
    reinterpret_cast<PRINTER_INFO_2W*>(info)->Status = g_printerStatus;
    return TRUE;
}
BOOL WINAPI fake_get_job(HANDLE, DWORD, DWORD, LPBYTE info, DWORD size, LPDWORD needed) {
    *needed = sizeof(JOB_INFO_1W);
    if (g_jobGone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (size < sizeof(JOB_INFO_1W)) return FALSE;
    std::memset(info, 0, sizeof(JOB_INFO_1W));
    reinterpret_cast<JOB_INFO_1W*>(info)->Status = g_jobStatus;
    return TRUE;
}
DWORD WINAPI counting_start_doc(HANDLE h, DWORD level, LPBYTE info) {
    ++g_startDocs;
    return posio::system_spooler().startDoc(h, level, info);
}
}  // namespace

TEST(QueueStatus, StatesWineNeverReportsThroughTheSeam) {
    POSIO_NEED_ENV(queue, "POSIO_CUPS_QUEUE");
    POSIO_NEED_ENV(port, "POSIO_CUPS_PORT");
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Record, {},
                                 static_cast<unsigned short>(std::stoi(port)));
    posio::ConnectionSeamsOverride restore{posio::connection_seams()};
    posio::connection_seams().status.getPrinter = fake_get_printer;
    posio::connection_seams().status.getJob = fake_get_job;
    posio::connection_seams().spooler.startDoc = counting_start_doc;
    ASSERT_EQ(VARO_DrvConnect(queue.c_str()), RC_OK);
    using namespace std;
    struct Case {
        const char* name;
        DWORD printerStatus, jobStatus;
        bool jobGone;
        int rc;
        unsigned outcome;
        bool spooled;
    } cases[] = {
        {"paper out first", PRINTER_STATUS_PAPER_OUT, 0, true, POSIO_RC_PAPER_OUT,
         POSIO_JOB_NOT_SENT, false},
        {"door open first", PRINTER_STATUS_DOOR_OPEN, 0, true, POSIO_RC_COVER_OPEN,
         POSIO_JOB_NOT_SENT, false},
        {"paused first", PRINTER_STATUS_PAUSED, 0, true, POSIO_RC_OFFLINE, POSIO_JOB_NOT_SENT,
         false},
        {"offline first", PRINTER_STATUS_OFFLINE, 0, true, POSIO_RC_OFFLINE, POSIO_JOB_NOT_SENT,
         false},
        {"job leaves", 0, 0, true, 0, POSIO_JOB_PRINTED, true},
        {"job printed", 0, JOB_STATUS_PRINTED, false, 0, POSIO_JOB_PRINTED, true},
        {"job paper out", 0, JOB_STATUS_PAPEROUT, false, POSIO_RC_PAPER_OUT, POSIO_JOB_STOPPED,
         true},
        {"job offline", 0, JOB_STATUS_OFFLINE, false, POSIO_RC_OFFLINE, POSIO_JOB_STOPPED, true},
        {"job error", 0, JOB_STATUS_ERROR, false, POSIO_RC_PRINTER_ERROR, POSIO_JOB_STOPPED, true},
        {"job blocked", 0, JOB_STATUS_BLOCKED_DEVQ, false, POSIO_RC_PRINTER_ERROR,
         POSIO_JOB_STOPPED, true},
        {"job still queued", 0, JOB_STATUS_SPOOLING, false, POSIO_RC_UNCONFIRMED,
         POSIO_JOB_SENT_UNCONFIRMED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_printerStatus = c.printerStatus;
        g_jobStatus = c.jobStatus;
        g_jobGone = c.jobGone;
        g_startDocs = 0;
        PosioJob j = blank_job();
        EXPECT_EQ(POSIO_SendJob(bytes("\x1b@seam\n"), 7, POSIO_JOB_CHECK_FIRST, 1000, &j), c.rc);
        EXPECT_EQ(j.outcome, c.outcome);
        EXPECT_EQ(g_startDocs, c.spooled ? 1 : 0) << "nothing sent when refused";
        EXPECT_EQ(j.bytesSent, c.spooled ? 7u : 0u);
        EXPECT_EQ(j.statusBefore.queueStatus, c.printerStatus);
    }
}
