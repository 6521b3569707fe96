// The link layer's seam (see util/seam.h for the rules): how long every
// transfer of the library waits, so that a wait that the printer never ends
// can be shown without minutes of waiting. One record holds every wait of
// every link; the transports and the one-shot TCP exchanges read it. Pure:
// no Windows headers.
#pragma once

#include "util/seam.h"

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

    // Serial (ComDevice).
    // A piece of a write that has not left this long after it was started
    // counts as held back: it is cancelled, and the write fails (258).
    unsigned long serialPieceLimitMs = 5000;

    // USB (USBDevice).
    // A chunk not taken in this long is cancelled (1026).
    unsigned long usbWriteLimitMs = 120000;
    // Wait for the printer's answer to a query.
    unsigned long usbReadWaitMs = 30000;

    // Parallel (LPTDevice).
    // A piece of a write that has not left this long after it was started
    // is cancelled, and the write fails (514).
    unsigned long lptPieceLimitMs = 5000;
    // Wait for the printer's answer to a read; a read still pending then is
    // cancelled.
    unsigned long lptReadWaitMs = 1000;

    // The status layer (POSIO_SendJob); every wait of it also ends within
    // the bound that the caller gives.
    // How often a job that waits for its confirmation asks DLE EOT.
    unsigned long jobPollMs = 250;
    // The most of the bound kept for the last status read of a job that
    // the printer has not confirmed (a quarter of the bound when smaller).
    unsigned long jobLastReadMs = 2000;
};

// The record in force, made on first use.
Timing& timing();
using TimingOverride = SeamOverride<Timing>;

}  // namespace posio
