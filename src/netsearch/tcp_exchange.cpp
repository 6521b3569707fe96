// One-shot TCP exchanges with a printer's raw data port.
#include <cstring>

#include "netsearch/datagram.h"
#include "netsearch/search_state.h"

using namespace posio::net;

namespace {

constexpr DWORD kReceiveTimeoutMs = 15000;
constexpr DWORD kSendTimeoutMs = 120000;  // generous: a send that still moves completes
constexpr int kInlineBytes = 512;
constexpr int kReplyBytes = 512;
constexpr int kDrainBytes = 128;

// Connects to the printer's address and port; INVALID_SOCKET (with Winsock
// stopped again) when that fails.
SOCKET connect_to(const PrinterEnetParamInfo* printer) {
    // The record may come from the host: its address text is read within
    // its 64 bytes only.
    char ip[sizeof printer->ipAddr + 1];
    std::memcpy(ip, printer->ipAddr, sizeof printer->ipAddr);
    ip[sizeof printer->ipAddr] = '\0';
    unsigned char octets[4];
    if (!parse_ipv4(ip, octets)) return INVALID_SOCKET;

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return INVALID_SOCKET;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        WSACleanup();
        return INVALID_SOCKET;
    }
    const DWORD timeout = kReceiveTimeoutMs;
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(printer->port);
    std::memcpy(&to.sin_addr, octets, 4);
    // Sends are bounded too: a printer that stops reading but keeps the
    // connection would otherwise hold a send for ever.
    const DWORD sendTimeout = kSendTimeoutMs;
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout),
                   sizeof sendTimeout) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        WSACleanup();
        return INVALID_SOCKET;
    }
    return s;
}

void report_receive(int got) {
    if (got > 0)
        diag(L"Bytes received: %d\n", got);
    else if (got == 0)
        diag(L"Connection closed\n");
    else
        diag(L"recv failed with error: %d\n", WSAGetLastError());
}

// Shuts down the sending side, reads until the printer closes or falls
// silent, closes the socket and stops Winsock. A printer that never stops
// sending (status it reports unasked) ends the drain after the same 15 s
// that a silent one costs, instead of holding the call for ever.
int finish(SOCKET s) {
    int result = 0;
    if (shutdown(s, SD_SEND) == SOCKET_ERROR) {
        diag(L"shutdown failed with error: %d\n", WSAGetLastError());
    } else {
        char drain[kDrainBytes];
        std::memset(drain, 0, sizeof drain);
        const DWORD start = GetTickCount();
        int got;
        do {
            got = recv(s, drain, sizeof drain, 0);
            report_receive(got);
        } while (got > 0 && GetTickCount() - start < kReceiveTimeoutMs);
        result = 1;
    }
    closesocket(s);
    WSACleanup();
    return result;
}

// Every byte of one command, in as many sends as the connection takes.
bool send_all(SOCKET s, const unsigned char* bytes, int length) {
    const char* p = reinterpret_cast<const char*>(bytes);
    while (length > 0) {
        const int sent = send(s, p, length, 0);
        if (sent == SOCKET_ERROR || sent <= 0) return false;
        p += sent;
        length -= sent;
    }
    return true;
}

}  // namespace

POSIO_FN(int) sendTcpData(const PrinterEnetParamInfo* printer, int count, TcpExchangeEntry* entries) {
    if (!printer || (count > 0 && !entries)) return 0;
    // Checked before connecting, so that a bad list sends nothing at all
    // rather than its first commands.
    for (int i = 0; i < count; ++i) {
        const TcpExchangeEntry& e = entries[i];
        if (e.length < 0 || (!e.data && e.length > kInlineBytes)) return 0;
    }
    const SOCKET s = connect_to(printer);
    if (s == INVALID_SOCKET) return 0;
    for (int i = 0; i < count; ++i) {
        const TcpExchangeEntry& e = entries[i];
        if (!send_all(s, e.data ? e.data : e.inlineData, e.length)) {
            closesocket(s);
            WSACleanup();
            return 0;
        }
    }
    return finish(s);
}

POSIO_FN(int) recvTcpData(const PrinterEnetParamInfo* printer, int count, TcpExchangeEntry* entries) {
    if (!printer || (count > 0 && !entries)) return 0;
    const SOCKET s = connect_to(printer);
    if (s == INVALID_SOCKET) return 0;
    for (int i = 0; i < count; ++i)
        report_receive(recv(s, reinterpret_cast<char*>(entries[i].reply), kReplyBytes, 0));
    return finish(s);
}
