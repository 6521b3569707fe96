// Single configuration datagrams, each call with its own Winsock start-up
// and socket.
#include <cstring>

#include "netsearch/datagram.h"
#include "netsearch/search_state.h"
#include "util/last_error.h"

using namespace posio::net;

namespace {

// The largest payload of one IPv4 UDP datagram.
constexpr int kMaxDatagram = 65507;

int send_one(const char* localIp, const char* destIp, unsigned short destPort, const char* bytes,
             int length) {
    unsigned char local[4], dest[4];
    if (!parse_ipv4(localIp, local)) return posio::failed(0, "the local address is not a dotted-decimal IPv4 address");
    if (!parse_ipv4(destIp, dest))
        return posio::failed(0, "the destination address is not a dotted-decimal IPv4 address");
    const SOCKET s = open_udp_socket();
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(destPort);
    std::memcpy(&to.sin_addr, dest, 4);
    bool sent = bind_send_port(s, local);
    if (sent) {
        const int n = sendto(s, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        sent = n == length;
        if (!sent)
            posio::fail_stepf(n < 0 ? static_cast<unsigned long>(WSAGetLastError()) : 0, "sendto %u.%u.%u.%u:%u%s",
                              dest[0], dest[1], dest[2], dest[3], destPort, n < 0 ? "" : " took fewer bytes");
    }
    if (!sent) {
        closesocket(s);
        WSACleanup();
        return 0;
    }
    diag(L"Finished sending. Closing socket.\n");
    int result = 1;
    if (closesocket(s) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        diag(L"closesocket failed with error: %d\n", error);
        posio::fail_step("closesocket", static_cast<unsigned long>(error));
        result = 0;
    } else {
        diag(L"Exiting.\n");
    }
    WSACleanup();
    return result;
}

}  // namespace

POSIO_FN(int) sendUDPPacket(const char* localIp, const char* destIp, unsigned short destPort,
                            const char* text) {
    if (!text) return posio::failed(0, "text is NULL");
    const std::size_t len = std::strlen(text) + 1;  // the terminator goes too
    if (len > static_cast<std::size_t>(kMaxDatagram))
        return posio::failed(0, "the text and its terminator are longer than one datagram (65507 bytes)");
    return send_one(localIp, destIp, destPort, text, static_cast<int>(len));
}

POSIO_FN(int) sendUDPData(const char* localIp, const char* destIp, unsigned short destPort,
                          const char* data, int length) {
    if (length < 0 || length > kMaxDatagram || (!data && length > 0))
        return posio::failed(0, "length is negative or above 65507, or data is NULL");
    return send_one(localIp, destIp, destPort, data, length);
}
