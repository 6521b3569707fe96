// One-shot TCP exchanges with a printer's raw data port.
#include <cstring>

#include "link/seams.h"
#include "link/tcp_link.h"
#include "netsearch/datagram.h"
#include "netsearch/search_state.h"
#include "util/last_error.h"

using namespace posio::net;

namespace {

constexpr int kInlineBytes = 512;
constexpr int kReplyBytes = 512;

void report_receive(int got) {
    if (got > 0)
        diag(L"Bytes received: %d\n", got);
    else if (got == 0)
        diag(L"Connection closed\n");
    else
        diag(L"recv failed with error: %d\n", WSAGetLastError());
}

// Connects to the printer within the exchange's budget; INVALID_SOCKET
// when that fails.
SOCKET connect_to(const PrinterEnetParamInfo* printer, const posio::tcp::Budget& budget) {
    sockaddr_in to;
    if (!posio::tcp::address_of(*printer, &to)) return INVALID_SOCKET;
    return posio::tcp::open(to, posio::timing().netConnectMs, budget);
}

// Half-closes, drains within what is left of the budget and closes;
// 1, or 0 when the shutdown failed.
int close_link(SOCKET s, unsigned long drainMs, const posio::tcp::Budget& budget) {
    const int error = posio::tcp::finish(s, drainMs, budget, report_receive);
    if (error == 0) return 1;
    diag(L"shutdown failed with error: %d\n", error);
    posio::fail_step("shutdown", static_cast<unsigned long>(error));
    return 0;
}

// The arguments both exchanges refuse; true when they may go on.
bool arguments_taken(const PrinterEnetParamInfo* printer, int count, const TcpExchangeEntry* entries) {
    if (!printer) return posio::fail_step("printer is NULL", 0), false;
    if (count > 0 && !entries) return posio::fail_step("entries is NULL", 0), false;
    return true;
}

}  // namespace

POSIO_FN(int) sendTcpData(const PrinterEnetParamInfo* printer, int count, TcpExchangeEntry* entries) {
    if (!arguments_taken(printer, count, entries)) return 0;
    // Checked before connecting, so that a bad list sends nothing at all
    // rather than its first commands.
    for (int i = 0; i < count; ++i) {
        const TcpExchangeEntry& e = entries[i];
        if (e.length < 0 || (!e.data && e.length > kInlineBytes)) {
            posio::fail_stepf(0, "entry %d: a negative length, or NULL data with more than %d bytes", i, kInlineBytes);
            return 0;
        }
    }
    const posio::Timing& t = posio::timing();
    const posio::tcp::Budget budget(t.netSendBudgetMs);
    const SOCKET s = connect_to(printer, budget);
    if (s == INVALID_SOCKET) return 0;
    for (int i = 0; i < count; ++i) {
        const TcpExchangeEntry& e = entries[i];
        if (!posio::tcp::send_all(s, e.data ? e.data : e.inlineData,
                                  static_cast<size_t>(e.length), budget)) {
            posio::fail_stepf(static_cast<unsigned long>(WSAGetLastError()), "send of entry %d", i);
            posio::tcp::abandon(s);
            return 0;
        }
    }
    return close_link(s, t.netDrainMs, budget);
}

POSIO_FN(int) recvTcpData(const PrinterEnetParamInfo* printer, int count, TcpExchangeEntry* entries) {
    if (!arguments_taken(printer, count, entries)) return 0;
    // Every entry's receive waits up to 15 s, as a query's answer does;
    // the drain then has the 15 s that a send's has.
    const posio::Timing& t = posio::timing();
    const SOCKET s = connect_to(printer, posio::tcp::Budget(t.netConnectMs));
    if (s == INVALID_SOCKET) return 0;
    for (int i = 0; i < count; ++i)
        report_receive(posio::tcp::receive(s, reinterpret_cast<char*>(entries[i].reply),
                                           kReplyBytes, posio::tcp::Budget(t.netQueryBudgetMs)));
    return close_link(s, t.netDrainMs, posio::tcp::Budget(t.netDrainMs));
}
