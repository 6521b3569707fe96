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
#include "connection/state.h"
#include "connection/status_link.h"
#include "link/seams.h"
#include "posio/status.h"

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
            return end(POSIO_JOB_NOT_SENT, refused);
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
    for (int n = 2; !talk.confirmed() && budget.left() > lastRead; n = n == 2 ? 4 : 2) {
        const posio::Budget poll(budget.at_most(t.jobPollMs));
        const unsigned long until = budget.left() - lastRead;
        rc = talk.ask(n, poll.at_most(until), &polled);
        if (rc == 0 && !talk.confirmed()) rc = talk.listen(poll.at_most(until));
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
    if (const int stopped = posio::status::stop_reason(job->statusAfter))
        return end(POSIO_JOB_STOPPED, stopped);
    if (job->statusAfter.answered) return end(POSIO_JOB_SENT_UNCONFIRMED, POSIO_RC_UNCONFIRMED);
    return end(POSIO_JOB_NO_ANSWER, POSIO_RC_NO_ANSWER);
}

// The spooler's steps of one raw job; 0 or the step's code, and the job id.
int spool(HANDLE printer, const JobCall& call, DWORD* id, DWORD* written) {
    const posio::SpoolerApi& sp = posio::spooler();
    DOC_INFO_1W doc = {const_cast<LPWSTR>(L"Raw String"), nullptr, const_cast<LPWSTR>(L"RAW")};
    *id = sp.startDoc(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    if (*id == 0) return RC_DRV_START_DOC;
    if (!sp.startPage(printer)) {
        sp.endDoc(printer);
        return RC_DRV_START_PAGE;
    }
    if (!sp.writePrinter(printer, const_cast<unsigned char*>(call.data), call.length, written)) {
        sp.endPage(printer);
        sp.endDoc(printer);
        return RC_DRV_WRITE;
    }
    if (!sp.endPage(printer)) {
        sp.endDoc(printer);
        return RC_DRV_END_PAGE;
    }
    if (!sp.endDoc(printer)) return RC_DRV_END_DOC;
    return *written == call.length ? 0 : RC_DRV_WRITE_SHORT;
}

// What GetJob says of a job: gone (printed), held (its code), or neither.
enum class Queued { Gone, Held, Waiting, Unknown };
Queued look_at(HANDLE printer, DWORD id, int* code) {
    alignas(JOB_INFO_1W) BYTE info[4096];
    DWORD needed = 0;
    // The system's spooler refuses an id it no longer holds with
    // ERROR_INVALID_PARAMETER; Wine's sets no error at all.
    SetLastError(ERROR_SUCCESS);
    if (!posio::status_api().getJob(printer, id, 1, info, sizeof info, &needed)) {
        const DWORD err = GetLastError();
        return err == ERROR_INVALID_PARAMETER || err == ERROR_SUCCESS ? Queued::Gone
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
    HANDLE printer = posio::open_queue(state.portName);
    if (!printer) return finish(job, POSIO_JOB_LINK_ERROR, RC_DRV_OPEN);
    auto end = [&](unsigned outcome, int code) {
        posio::spooler().closePrinter(printer);
        return finish(job, outcome, code);
    };
    if (call.flags & POSIO_JOB_CHECK_FIRST) {
        posio::read_queue_status(printer, &job->statusBefore);
        if (const int refused = posio::status::refusal(job->statusBefore))
            return end(POSIO_JOB_NOT_SENT, refused);
    }
    DWORD id = 0, written = 0;
    const int rc = spool(printer, call, &id, &written);
    job->jobId = id;
    job->bytesSent = written;
    if (rc != 0) return end(POSIO_JOB_LINK_ERROR, rc);

    Queued seen = Queued::Unknown;
    int held = 0;
    for (;;) {
        seen = look_at(printer, id, &held);
        if (seen == Queued::Gone || seen == Queued::Held || budget.spent()) break;
        Sleep(budget.at_most(posio::timing().jobPollMs));
    }
    posio::read_queue_status(printer, &job->statusAfter);
    switch (seen) {
    case Queued::Gone: return end(POSIO_JOB_PRINTED, 0);
    case Queued::Held: return end(POSIO_JOB_STOPPED, held);
    case Queued::Waiting: return end(POSIO_JOB_SENT_UNCONFIRMED, POSIO_RC_UNCONFIRMED);
    case Queued::Unknown: break;
    }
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
        rc = finish(&record, POSIO_JOB_NOT_SENT, POSIO_RC_BAD_ARGUMENT);
        if (!job || job->size < sizeof(PosioJob)) return rc;
    } else {
        posio::ConnectionCopy copy;
        posio::copy_connection(&copy);
        const posio::Budget budget(call.timeoutMs);
        if (copy.state.portType == PORT_NONE)
            rc = finish(&record, POSIO_JOB_NOT_SENT, RC_NO_DEVICE);
        else if (copy.state.portType == PORT_DRV)
            rc = send_to_queue(copy.state, call, budget);
        else
            rc = send_to_printer(copy.state, call, budget);
    }
    record.elapsedMs = static_cast<unsigned int>(GetTickCount64() - start);
    if (job) *job = record;
    return rc;
}
