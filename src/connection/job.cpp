// POSIO_SendJob: a job on one open of the link, confirmed by the printer's
// process-ID answer (or, on a printer queue, by the job leaving the queue),
// with its outcome.
#include <winsock2.h>
#include <windows.h>
#include <winspool.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "connection/seams.h"
#include "connection/spool.h"
#include "connection/state.h"
#include "connection/status_link.h"
#include "link/seams.h"
#include "posio/status.h"
#include "util/last_error.h"

namespace {

constexpr unsigned int kDefaultJobMs = 30000;

// The id of each job's process-ID request, different from the last one's,
// so that a late answer to an earlier job is not taken for this one's.
unsigned next_process_id() {
    static std::atomic<unsigned> next{GetTickCount()};
    return next.fetch_add(1) % 10000;
}

struct JobCall {
    const unsigned char* data;
    unsigned int length;
    unsigned int flags;
    unsigned int timeoutMs;
    PosioJob* job;  // the library's own record, filled whole
};

int finish(PosioJob* job, unsigned outcome, int rc) {
    job->outcome = outcome;
    job->result = rc;
    return rc;
}

// What keeps a printer from printing, in a failure's step.
const char* what_stops(int rc) {
    switch (rc) {
    case POSIO_RC_PAPER_OUT: return "paper out";
    case POSIO_RC_COVER_OPEN: return "cover open";
    case POSIO_RC_OFFLINE: return "offline";
    default: return "an error";
    }
}

// Records why nothing was sent; returns rc.
int refuse(int rc) {
    return posio::failf(rc, 0, "nothing sent: the status read first says %s", what_stops(rc));
}

int send_to_printer(const _t_CONFIG_STATE& state, const JobCall& call, const posio::Budget& budget) {
    PosioJob* job = call.job;
    int rc = 0;
    std::unique_ptr<posio::StatusLink> link(posio::open_status_link(state, budget, &rc));
    if (!link) return finish(job, POSIO_JOB_LINK_ERROR, rc);
    posio::Conversation talk(*link, budget);
    // Ends the link within the bound, then gives the outcome.
    auto end = [&](unsigned outcome, int code) {
        link->close(budget);
        return finish(job, outcome, code);
    };

    if (call.flags & POSIO_JOB_CHECK_FIRST) {
        // Within a quarter of the bound: the rest is the job's.
        const unsigned long left = budget.left(), quarter = call.timeoutMs / 4;
        rc = talk.read_status(&job->statusBefore, left > quarter ? left - quarter : 0);
        if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);
        if (const int refused = posio::status::refusal(job->statusBefore))
            return end(POSIO_JOB_NOT_SENT, refuse(refused));
    }

    std::size_t sent = 0;
    rc = link->send(call.data, call.length, budget, &sent);
    job->bytesSent = static_cast<unsigned int>(sent);
    if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);
    const unsigned id = next_process_id();
    uint8_t request[posio::status::kProcessIdRequestBytes];
    posio::status::process_id_request(id, request);
    rc = link->send(request, sizeof request, budget, &sent);
    if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);
    talk.expect(id);

    // Waits for the answer, asking DLE EOT 2 and 4 in turn, until the last
    // read's share of the bound is all that is left.
    const posio::Timing& t = posio::timing();
    const unsigned long lastRead =
        call.timeoutMs / 4 < t.jobLastReadMs ? call.timeoutMs / 4 : t.jobLastReadMs;
    PosioStatus polled;
    posio::status::clear(&polled);
    for (int n = 2; !talk.confirmed(); n = n == 2 ? 4 : 2) {
        // Left once: a second look could find less than lastRead left.
        const unsigned long left = budget.left();
        if (left <= lastRead) break;
        const posio::Budget poll(t.jobPollMs < left - lastRead ? t.jobPollMs : left - lastRead);
        rc = talk.ask(n, poll.left(), &polled);
        if (rc == 0 && !talk.confirmed()) rc = talk.listen(poll.left());
        if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);
        if (posio::status::stop_reason(polled)) break;
    }
    if (talk.confirmed()) {
        job->statusAfter = polled;
        return end(POSIO_JOB_PRINTED, 0);
    }
    rc = talk.read_status(&job->statusAfter);
    if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);
    // The answer may have come during the last read.
    if (talk.confirmed()) return end(POSIO_JOB_PRINTED, 0);
    if (!job->statusAfter.answered) job->statusAfter = polled;
    if (const int stopped = posio::status::stop_reason(job->statusAfter)) {
        posio::failf(stopped, 0, "the printer stopped during the job: %s", what_stops(stopped));
        return end(POSIO_JOB_STOPPED, stopped);
    }
    if (job->statusAfter.answered) {
        posio::failf(POSIO_RC_UNCONFIRMED, 0, "the printer gave no process-ID answer within %u ms",
                     call.timeoutMs);
        return end(POSIO_JOB_SENT_UNCONFIRMED, POSIO_RC_UNCONFIRMED);
    }
    posio::failf(POSIO_RC_NO_ANSWER, 0, "the printer answered nothing within %u ms", call.timeoutMs);
    return end(POSIO_JOB_NO_ANSWER, POSIO_RC_NO_ANSWER);
}

// What GetJob says of a job: gone (printed), held (its code), or neither.
enum class Queued { Gone, Held, Waiting, Unknown };
Queued look_at(HANDLE printer, DWORD id, int* code, DWORD* error) {
    alignas(JOB_INFO_1W) BYTE info[4096];
    DWORD needed = 0;
    // The system's spooler refuses an id it no longer holds with
    // ERROR_INVALID_PARAMETER; Wine's sets no error at all.
    SetLastError(ERROR_SUCCESS);
    if (!posio::status_api().getJob(printer, id, 1, info, sizeof info, &needed)) {
        *error = GetLastError();
        return *error == ERROR_INVALID_PARAMETER || *error == ERROR_SUCCESS ? Queued::Gone
                                                                            : Queued::Unknown;
    }
    const JOB_INFO_1W* j = reinterpret_cast<const JOB_INFO_1W*>(info);
    if (j->Status & (posio::status::queue::kJobPrinted | posio::status::queue::kJobComplete))
        return Queued::Gone;
    *code = posio::status::queue_job_stop(j->Status);
    return *code ? Queued::Held : Queued::Waiting;
}

int send_to_queue(const _t_CONFIG_STATE& state, const JobCall& call, const posio::Budget& budget) {
    PosioJob* job = call.job;
    HANDLE printer = nullptr;
    int rc = posio::open_queue(state.portName, &printer);
    if (rc != 0) return finish(job, POSIO_JOB_LINK_ERROR, rc);
    auto end = [&](unsigned outcome, int code) {
        posio::spooler().closePrinter(printer);
        return finish(job, outcome, code);
    };
    if (call.flags & POSIO_JOB_CHECK_FIRST) {
        {
            // A queue that gives no state is sent the job all the same.
            posio::KeepLastError keep;
            posio::read_queue_status(printer, state.portName, &job->statusBefore);
        }
        if (const int refused = posio::status::refusal(job->statusBefore))
            return end(POSIO_JOB_NOT_SENT, refuse(refused));
    }
    DWORD id = 0, written = 0;
    rc = posio::spool_raw(printer, call.data, call.length, &id, &written);
    job->jobId = id;
    job->bytesSent = written;
    if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);

    Queued seen = Queued::Unknown;
    int held = 0;
    DWORD lookError = 0;
    for (;;) {
        seen = look_at(printer, id, &held, &lookError);
        if (seen == Queued::Gone || seen == Queued::Held || budget.spent()) break;
        Sleep(budget.at_most(posio::timing().jobPollMs));
    }
    {
        posio::KeepLastError keep;
        posio::read_queue_status(printer, state.portName, &job->statusAfter);
    }
    switch (seen) {
    case Queued::Gone: return end(POSIO_JOB_PRINTED, 0);
    case Queued::Held:
        posio::failf(held, 0, "job %lu in the queue shows %s", static_cast<unsigned long>(id), what_stops(held));
        return end(POSIO_JOB_STOPPED, held);
    case Queued::Waiting:
        posio::failf(POSIO_RC_UNCONFIRMED, 0, "job %lu was still in the queue after %u ms",
                     static_cast<unsigned long>(id), call.timeoutMs);
        return end(POSIO_JOB_SENT_UNCONFIRMED, POSIO_RC_UNCONFIRMED);
    case Queued::Unknown: break;
    }
    posio::failf(POSIO_RC_NO_ANSWER, lookError, "GetJob on job %lu", static_cast<unsigned long>(id));
    return end(POSIO_JOB_NO_ANSWER, POSIO_RC_NO_ANSWER);
}

}  // namespace

POSIO_FN(int) POSIO_SendJob(const unsigned char* data, unsigned int length, unsigned int flags,
                            unsigned int timeoutMs, PosioJob* job) {
    const ULONGLONG start = GetTickCount64();
    PosioJob record;
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    posio::status::clear(&record.statusBefore);
    posio::status::clear(&record.statusAfter);
    const JobCall call = {data, length, flags, timeoutMs ? timeoutMs : kDefaultJobMs, &record};
    int rc;
    if ((!data && length > 0) || (job && job->size < sizeof(PosioJob))) {
        posio::fail(POSIO_RC_BAD_ARGUMENT, !data && length > 0 ? "data is NULL with a length"
                                                               : "job's size is below sizeof(PosioJob)");
        rc = finish(&record, POSIO_JOB_NOT_SENT, POSIO_RC_BAD_ARGUMENT);
        if (!job || job->size < sizeof(PosioJob)) return rc;
    } else {
        posio::ConnectionCopy copy;
        posio::copy_connection(&copy);
        const posio::Budget budget(call.timeoutMs);
        if (copy.state.portType == PORT_NONE)
            rc = finish(&record, POSIO_JOB_NOT_SENT, posio::fail(RC_NO_DEVICE, "no connection is recorded"));
        else if (copy.state.portType == PORT_DRV)
            rc = send_to_queue(copy.state, call, budget);
        else
            rc = send_to_printer(copy.state, call, budget);
    }
    record.elapsedMs = static_cast<unsigned int>(GetTickCount64() - start);
    if (job) *job = record;
    return rc;
}
