// How long the transports wait. This is the connection subsystem's one
// seam: the values are the library's own, production code only reads them,
// and only the white-box tests (linked against posio_core) change them, so
// that a wait the printer never ends can be shown without minutes of
// waiting. A test that changes a value restores it with TimingOverride.
#pragma once

namespace posio {

struct Timing {
    // Network (ENetDevice, sendTcpData, recvTcpData).
    // The TCP connect of a send or query: the printer answered the connect
    // probe, so anything longer is a printer that has stopped accepting.
    unsigned long netConnectMs = 3000;
    // A send as a whole: connect, every byte, half-close and drain.
    unsigned long netSendBudgetMs = 120000;
    // A query as a whole: connect, the query bytes, the answer, half-close
    // and drain.
    unsigned long netQueryBudgetMs = 15000;
    // The longest drain after a send's half-close, within the send's
    // budget (and after recvTcpData's answers).
    unsigned long netDrainMs = 15000;
    // The longest drain after a query's answer arrived, within the query's
    // budget: the answer is in hand, so a printer that keeps talking must
    // not hold it back.
    unsigned long netQueryDrainMs = 1000;

    // USB (USBDevice).
    // Wait for a pending chunk before the wait for its completion.
    unsigned long usbWriteWaitMs = 10000;
    // Further wait for the chunk's completion; after it the write is
    // cancelled (1026). A chunk thus has 120 s in all.
    unsigned long usbWriteCompletionMs = 110000;
    // Wait for the printer's answer to a query.
    unsigned long usbReadWaitMs = 30000;

    // Parallel (LPTDevice).
    // A piece of a write that has not left this long after it was started
    // is cancelled, and the write fails (514).
    unsigned long lptPieceLimitMs = 5000;
    // Wait for the printer's answer to a read; a read still pending then is
    // cancelled.
    unsigned long lptReadWaitMs = 1000;
};

// The values in force.
Timing& timing();

// Restores the values in force at construction when it goes out of scope.
class TimingOverride {
public:
    TimingOverride() : saved_(timing()) {}
    ~TimingOverride() { timing() = saved_; }
    TimingOverride(const TimingOverride&) = delete;
    TimingOverride& operator=(const TimingOverride&) = delete;

private:
    Timing saved_;
};

}  // namespace posio
