// One open of a printer's link for the status layer (serial, parallel, USB
// or network): bytes out and in, each transfer bounded, and a conversation
// on top that asks DLE EOT and hears a job's process-ID answer. The status
// read and the job both hold one link for their whole call.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "connection/status_decode.h"
#include "link/tcp_link.h"
#include "posio/connection.h"

namespace posio {

using tcp::Budget;

class StatusLink {
public:
    virtual ~StatusLink() {}
    // Sends every byte before the budget is spent; *sent is what the link
    // took. 0, or the link's write code.
    virtual int send(const uint8_t* data, std::size_t n, const Budget& budget,
                     std::size_t* sent) = 0;
    // Waits up to ms for bytes. 0 with *got 0 when none came in time (a
    // read path that has nothing, such as a file's end, waits the ms out);
    // the link's read code when it failed or the printer closed it.
    virtual int receive(uint8_t* buffer, std::size_t cap, unsigned long ms, std::size_t* got) = 0;
    // The USB printer class's port status byte, within ms; false where the
    // link has none or the device does not answer.
    virtual bool port_status(uint8_t*, unsigned long) { return false; }
    // Ends the link, a network one with an orderly close that drains
    // within the budget.
    virtual void close(const Budget& budget) = 0;
};

// Opens the link that state names (PORT_COM with its DCB, PORT_LPT,
// PORT_NET with its printer record, PORT_USB) within the budget. NULL with
// *rc the link's open code (POSIO_RC_BAD_ARGUMENT when the settings are
// missing, RC_NO_DEVICE for any other kind).
StatusLink* open_status_link(const _t_CONFIG_STATE& state, const Budget& budget, int* rc);

// DLE EOT requests and their answers over one link. Every byte heard goes
// through one answer stream, so that a process-ID answer is recognised
// whenever it comes, also during a status request.
//
// A printer answers its real-time requests one byte each, in the order they
// came, however late: so each status byte answers the oldest request not
// yet answered, also one whose wait has ended while a later request waits.
// Its answer is taken into that request's record while that record is the
// one being read (the last ask's), and dropped otherwise: a late answer to
// the check before a job must not change what the job was decided on, nor
// be read as the answer to a later request. Status bytes that answer no
// request came unasked, and are dropped.
class Conversation {
public:
    Conversation(StatusLink& link, const Budget& budget) : link_(link), budget_(budget) {}

    // Asks DLE EOT n and waits up to ms (never past the budget) until it and
    // every request before it are answered; the answers are taken into *s.
    // A printer that leaves kAskedMax requests unanswered is not asked more:
    // the wait then only hears the earlier ones' answers. 0 (answered or
    // not), or the link's code.
    int ask(int n, unsigned long ms, PosioStatus* s);
    // Asks DLE EOT 1 to 4 into *s, each within an equal share of what is
    // left of the budget beyond keepMs.
    int read_status(PosioStatus* s, unsigned long keepMs = 0);
    // Hears what comes for up to ms (never past the budget), until the
    // awaited process-ID answer has come. A status byte heard answers its
    // request as above.
    int listen(unsigned long ms);

    // The process-ID answer to wait for, and whether it has come.
    void expect(unsigned id) { expected_ = id; expecting_ = true; }
    bool confirmed() const { return confirmed_; }

    // Requests asked and not answered yet, at the most.
    static constexpr std::size_t kAskedMax = 8;

private:
    struct Asked {
        int n;
        PosioStatus* into;
    };
    // Hears for up to ms; ends early once every request is answered
    // (untilAnswered) or the awaited process-ID answer has come (else).
    int hear(unsigned long ms, bool untilAnswered);
    // A status byte: the answer to the oldest request outstanding.
    void take(uint8_t b);

    StatusLink& link_;
    const Budget& budget_;
    status::AnswerStream stream_;
    Asked asked_[kAskedMax] = {};
    std::size_t first_ = 0, count_ = 0;  // the outstanding requests, oldest first
    PosioStatus* reading_ = nullptr;      // the record of the last ask
    unsigned expected_ = 0;
    bool expecting_ = false;
    bool confirmed_ = false;
};

// ---- printer queues, the other source (status.cpp) -------------------

// Opening a queue and spooling a job: connection/spool.h.

// The queue's state (GetPrinter level 2) into *s. 0, or POSIO_RC_NO_ANSWER
// with its step recorded when the spooler does not give it.
int read_queue_status(HANDLE printer, const wchar_t* name, PosioStatus* s);

}  // namespace posio
