// TCP transport: one connection per device, bounded per transfer and
// closed gracefully within the same bound.
#include <winsock2.h>
#include <windows.h>

#include <map>
#include <new>

#include "connection/transport.h"
#include "link/seams.h"
#include "link/tcp_link.h"
#include "posio/connection.h"
#include "util/lock.h"
#include "util/last_error.h"

namespace {

constexpr DWORD kReceiveTimeoutMs = 15000;

// What a transfer spends: the budget it ends by and how long the drain of
// the close after it may take.
struct Transfer {
    posio::tcp::Budget budget{0};
    unsigned long drainMs = 0;
};

Transfer starting(bool query) {
    const posio::Timing& t = posio::timing();
    Transfer tr;
    tr.budget = posio::tcp::Budget(query ? t.netQueryBudgetMs : t.netSendBudgetMs);
    tr.drainMs = query ? t.netQueryDrainMs : t.netDrainMs;
    return tr;
}

// The transfer a device's close must know about: the one that came last.
// The class layout is part of the interface and has no room for it, so it
// is kept here by device, visited once by each write, read and close.
SRWLOCK g_transfersLock = SRWLOCK_INIT;
std::map<const ENetDevice*, Transfer> g_transfers;

void keep(const ENetDevice* device, const Transfer& tr) {
    posio::Guard lock(g_transfersLock);
    try {
        g_transfers[device] = tr;
    } catch (const std::bad_alloc&) {
        // Without a record the close gets the fallback of take().
    }
}

// Takes the device's record out; a query-sized one from now if none was
// kept.
Transfer take(const ENetDevice* device) {
    {
        posio::Guard lock(g_transfersLock);
        auto it = g_transfers.find(device);
        if (it != g_transfers.end()) {
            const Transfer tr = it->second;
            g_transfers.erase(it);
            return tr;
        }
    }
    return starting(true);
}

// The transfer that this thread is making on a device, while a write or
// read runs: open() spends its budget, and a query's own write (a virtual
// call, which a host's subclass may override) spends the query's budget
// rather than starting one of its own.
struct UnderWay {
    const ENetDevice* device;
    const Transfer* transfer;
};
thread_local UnderWay t_underWay = {nullptr, nullptr};

class MakingTransfer {
public:
    MakingTransfer(const ENetDevice* device, const Transfer* tr) : saved_(t_underWay) {
        t_underWay = {device, tr};
    }
    ~MakingTransfer() { t_underWay = saved_; }
    MakingTransfer(const MakingTransfer&) = delete;
    MakingTransfer& operator=(const MakingTransfer&) = delete;

private:
    UnderWay saved_;
};

const Transfer* under_way(const ENetDevice* device) {
    return t_underWay.device == device ? t_underWay.transfer : nullptr;
}

}  // namespace

POSIO_TRANSPORT_MEMBERS(ENetDevice)

int ENetDevice::open() {
    if (connected) return RC_OK;
    const PrinterEnetParamInfo* printer =
        config ? static_cast<const PrinterEnetParamInfo*>(config->portSetting) : nullptr;
    sockaddr_in to;
    if (!printer) return posio::fail(RC_NET_CONNECT, "no network printer is recorded");
    if (!posio::tcp::address_of(*printer, &to)) return posio::fail(RC_NET_CONNECT);
    // Only a write or a read opens; the fallback serves what calls it
    // otherwise.
    const Transfer* tr = under_way(this);
    const SOCKET s = posio::tcp::open(to, posio::timing().netConnectMs,
                                      tr ? tr->budget : starting(true).budget);
    if (s == INVALID_SOCKET) return posio::fail(RC_NET_CONNECT);
    // Kept for hosts that read the socket's options; every wait of this
    // class is bounded by the transfer's budget instead.
    const DWORD timeout = kReceiveTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sock = s;
    connected = 1;
    return RC_OK;
}

int ENetDevice::write(const unsigned char* data, unsigned int length) {
    const posio::CallScope scope("ENetDevice::write", posio::CallScope::Method);
    if (!data || length == 0) return RC_OK;
    // A query's own write belongs to the query.
    const Transfer* query = under_way(this);
    const Transfer tr = query ? *query : starting(false);
    if (!query) keep(this, tr);
    const MakingTransfer making(this, &tr);
    const int rc = open();
    if (rc != RC_OK) return rc;
    return posio::tcp::send_all(sock, data, length, tr.budget) ? RC_OK
                                                               : posio::fail(RC_NET_SEND, "send", WSAGetLastError());
}

int ENetDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                     unsigned int* length) {
    const posio::CallScope scope("ENetDevice::read", posio::CallScope::Method);
    const Transfer tr = starting(true);
    keep(this, tr);
    const MakingTransfer making(this, &tr);
    int rc = open();
    if (rc == RC_OK && write(query, queryLength) != RC_OK) rc = posio::fail(RC_NET_SEND);
    if (rc == RC_OK) {
        const unsigned int cap = length ? *length : 0;
        const int want = cap > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(cap);
        const int got = posio::tcp::receive(sock, reinterpret_cast<char*>(buffer), want, tr.budget);
        if (got <= 0)
            rc = got == 0 ? posio::fail(RC_NET_RECV, "recv: the printer closed the connection")
                          : posio::fail(RC_NET_RECV, "recv", WSAGetLastError());
        else
            *length = static_cast<unsigned int>(got);
    }
    return rc;
}

// The socket is marked closed as the connection is, so that an assignment
// leaves the device as new.
void ENetDevice::close() {
    const Transfer last = take(this);
    const bool was = connected != 0;
    const SOCKET s = sock;
    connected = 0;
    sock = INVALID_SOCKET;
    if (was) posio::tcp::finish(s, last.drainMs, last.budget);
}
