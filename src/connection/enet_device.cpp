// TCP transport: one connection per device, closed gracefully.
#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include "posio/connection.h"

namespace posio {
// A blocking send to a printer that has stopped reading (paper out, cover
// open) waits as long as the printer keeps its connection alive: for ever.
// Sends give up after this long, generously more than any receipt needs.
DWORD g_netSendTimeoutMs = 120000;
}  // namespace posio

namespace {
constexpr DWORD kReceiveTimeoutMs = 15000;
constexpr int kDrainBytes = 128;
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
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return RC_NET_CONNECT;
    sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) {
        WSACleanup();
        return RC_NET_CONNECT;
    }
    const DWORD timeout = kReceiveTimeoutMs;
    const PrinterEnetParamInfo* printer =
        config ? static_cast<const PrinterEnetParamInfo*>(config->portSetting) : nullptr;
    const DWORD sendTimeout = posio::g_netSendTimeoutMs;
    bool ok = setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                         sizeof timeout) == 0 &&
              setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout),
                         sizeof sendTimeout) == 0 &&
              printer != nullptr;
    if (ok) {
        // The record may come from a host; read the address text only
        // within its 64 bytes.
        char ip[sizeof printer->ipAddr + 1];
        std::memcpy(ip, printer->ipAddr, sizeof printer->ipAddr);
        ip[sizeof printer->ipAddr] = '\0';
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_port = htons(printer->port);
        addr.sin_addr.s_addr = inet_addr(ip);
        ok = connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (!ok) {
        closesocket(sock);
        WSACleanup();
        return RC_NET_CONNECT;
    }
    connected = 1;
    return RC_OK;
}

int ENetDevice::write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;
    // A blocking send takes every byte or fails. Lengths above INT_MAX do
    // not fit one call; send them in pieces that each take all their bytes.
    const char* p = reinterpret_cast<const char*>(data);
    unsigned int left = length;
    while (left > 0) {
        const int piece = left > 0x40000000u ? 0x40000000 : static_cast<int>(left);
        const int sent = send(sock, p, piece, 0);
        if (sent == SOCKET_ERROR || sent <= 0) return RC_NET_SEND;
        p += sent;
        left -= static_cast<unsigned int>(sent);
    }
    return RC_OK;
}

int ENetDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                     unsigned int* length) {
    int rc = open();
    if (rc != RC_OK) return rc;
    if (write(query, queryLength) != RC_OK) return RC_NET_SEND;
    const unsigned int cap = length ? *length : 0;
    const int want = cap > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(cap);
    const int got = recv(sock, reinterpret_cast<char*>(buffer), want, 0);
    if (got <= 0) return RC_NET_RECV;
    *length = static_cast<unsigned int>(got);
    return RC_OK;
}

void ENetDevice::close() {
    if (!connected) return;
    connected = 0;
    if (shutdown(sock, SD_SEND) == 0) {
        // Drain until the printer closes its side, an error, or 15 s of
        // silence, so that the printer sees an orderly close. A printer that
        // never stops sending (status every few seconds) would keep this
        // going for ever: the drain as a whole also ends after 15 s.
        char drain[kDrainBytes];
        const DWORD start = GetTickCount();
        for (;;) {
            // Each wait gets only what is left of the 15 s.
            const DWORD spent = GetTickCount() - start;
            if (spent >= kReceiveTimeoutMs) break;
            const DWORD left = kReceiveTimeoutMs - spent;
            setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&left), sizeof left);
            if (recv(sock, drain, sizeof drain, 0) <= 0) break;
        }
    }
    closesocket(sock);
    WSACleanup();
}
