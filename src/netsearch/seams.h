// The network search's seam (see util/seam.h for the rules): a hook in the
// search receiver, so that a test can hold it at the one moment that the
// platform never shows on demand, between taking the open search socket
// and waiting on it.
#pragma once

#include <winsock2.h>

#include <atomic>

#include "util/seam.h"

namespace posio {

struct NetsearchSeams {
    // Called by the search receiver each time it has taken the open socket
    // s, before it waits on it. Read by the receiver's thread while a test
    // changes it, hence atomic.
    std::atomic<void (*)(SOCKET s)> receiverHoldsSocket{nullptr};

    NetsearchSeams() = default;
    NetsearchSeams(const NetsearchSeams& o) : receiverHoldsSocket(o.receiverHoldsSocket.load()) {}
    NetsearchSeams& operator=(const NetsearchSeams& o) {
        receiverHoldsSocket.store(o.receiverHoldsSocket.load());
        return *this;
    }
};

// The record in force, made on first use.
NetsearchSeams& netsearch_seams();
using NetsearchSeamsOverride = SeamOverride<NetsearchSeams>;

}  // namespace posio
