// TCP transport: one connection per device, bounded per transfer and
// closed gracefully within the same bound.
#include <winsock2.h>
#include <windows.h>

#include <map>
#include <new>

#include "connection/tcp_link.h"
#include "connection/seams.h"
#include "posio/connection.h"
#include "util/lock.h"

namespace {

constexpr DWORD kReceiveTimeoutMs = 15000;

// What a device's close must know about the transfer that came last: the
// budget it ends by and how long its drain may take. The class layout is
// part of the interface and has no room for it, so it is kept here by
// device; close() removes it.
struct Transfer {
    posio::tcp::Budget budget{0};
    unsigned long drainMs = 0;
    bool inQuery = false;  // a query's own write spends the query's budget
};

SRWLOCK g_transfersLock = SRWLOCK_INIT;
std::map<const ENetDevice*, Transfer> g_transfers;

// Starts a transfer of the kind given, unless a query of this device is
// under way (its own write then belongs to it).
void begin(const ENetDevice* device, bool query) {
    const posio::Timing& t = posio::timing();
    posio::Guard lock(g_transfersLock);
    try {
        Transfer& tr = g_transfers[device];
        if (tr.inQuery && !query) return;
        tr.budget = posio::tcp::Budget(query ? t.netQueryBudgetMs : t.netSendBudgetMs);
        tr.drainMs = query ? t.netQueryDrainMs : t.netDrainMs;
        tr.inQuery = query;
    } catch (const std::bad_alloc&) {
        // Without a record the transfer gets the fallback of current().
    }
}

void end_query(const ENetDevice* device) {
    posio::Guard lock(g_transfersLock);
    auto it = g_transfers.find(device);
    if (it != g_transfers.end()) it->second.inQuery = false;
}

// The device's transfer record; a query-sized one if none could be kept.
Transfer current(const ENetDevice* device) {
    posio::Guard lock(g_transfersLock);
    auto it = g_transfers.find(device);
    if (it != g_transfers.end()) return it->second;
    Transfer fallback;
    fallback.budget = posio::tcp::Budget(posio::timing().netQueryBudgetMs);
    fallback.drainMs = posio::timing().netQueryDrainMs;
    return fallback;
}

void forget(const ENetDevice* device) {
    posio::Guard lock(g_transfersLock);
    g_transfers.erase(device);
}

}  // namespace

ENetDevice::ENetDevice(const wchar_t* name) : Device(name), connected(0), sock(INVALID_SOCKET) {}

// A copy starts without a connection: the socket stays with its owner.
ENetDevice::ENetDevice(const ENetDevice& other)
    : Device(other), connected(0), sock(INVALID_SOCKET) {}

ENetDevice& ENetDevice::operator=(const ENetDevice& other) {
    if (this != &other) {
        close();
        Device::operator=(other);
        connected = 0;
        sock = INVALID_SOCKET;
    }
    return *this;
}

ENetDevice::~ENetDevice() { close(); }

int ENetDevice::isOpen() { return connected; }

int ENetDevice::open() {
    if (connected) return RC_OK;
    const PrinterEnetParamInfo* printer =
        config ? static_cast<const PrinterEnetParamInfo*>(config->portSetting) : nullptr;
    sockaddr_in to;
    if (!printer || !posio::tcp::address_of(*printer, &to)) return RC_NET_CONNECT;
    const SOCKET s = posio::tcp::open(to, posio::timing().netConnectMs, current(this).budget);
    if (s == INVALID_SOCKET) return RC_NET_CONNECT;
    // Kept for hosts that read the socket's options; every wait of this
    // class is bounded by the transfer's budget instead.
    const DWORD timeout = kReceiveTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sock = s;
    connected = 1;
    return RC_OK;
}

int ENetDevice::write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0) return RC_OK;
    begin(this, false);
    const int rc = open();
    if (rc != RC_OK) return rc;
    return posio::tcp::send_all(sock, data, length, current(this).budget) ? RC_OK : RC_NET_SEND;
}

int ENetDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                     unsigned int* length) {
    begin(this, true);
    int rc = open();
    if (rc == RC_OK && write(query, queryLength) != RC_OK) rc = RC_NET_SEND;
    if (rc == RC_OK) {
        const unsigned int cap = length ? *length : 0;
        const int want = cap > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(cap);
        const int got = posio::tcp::receive(sock, reinterpret_cast<char*>(buffer), want,
                                            current(this).budget);
        if (got <= 0)
            rc = RC_NET_RECV;
        else
            *length = static_cast<unsigned int>(got);
    }
    end_query(this);
    return rc;
}

void ENetDevice::close() {
    const Transfer last = current(this);
    forget(this);
    if (!connected) return;
    connected = 0;
    posio::tcp::finish(sock, last.drainMs, last.budget);
}
