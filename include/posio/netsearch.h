/*
 * posio network printer search and configuration.
 *
 * Finding printers:
 *   - sendUDPDataSearchPrinter broadcasts a search request; a receiver
 *     thread, started by the first search, delivers every tagged reply
 *     ("KX5170FOUND") to the host window as WM_NET_SEARCH_RESULT.
 *   - the verified scan: the host makes a challenge with GenRandString,
 *     sends it in a request of its own, and a listener started with
 *     CreateMonitorScanVQPrinterThread delivers each reply ("VQPrinter")
 *     that carries the challenge back as WM_NET_PRINTER_FOUND.
 *   - configuration: sendUDPPacket and sendUDPData send single datagrams;
 *     a listener started with CreateMonitorUDPThread delivers each reply
 *     ("VQFOUND") as WM_NET_PRINTER_FOUND.
 * Talking to a found printer: sendTcpData and recvTcpData, one connection
 * per call. The host's own address: GetLocalIp, getIP.
 *
 * Deliveries. Every record is sent with the blocking SendMessageW, wParam 0
 * and lParam the record, to the window handle that the host's variable
 * holds at that moment; the host passes the address of that variable, which
 * must stay valid for the rest of the process. A handle that is not a
 * window at delivery time gets nothing and the reply is dropped. The host
 * owns each delivered record and releases it exactly once with
 * ReleasePrinterParamInfo. The thread that owns the window must pump
 * messages.
 *
 * Bursts. The search receiver and every listener ask for a 4 MiB receive
 * buffer on their socket (system defaults differ and hold a few hundred
 * replies), take each reply off the socket at once and queue its record;
 * a thread of each receiver's own sends the queued records to the window,
 * in the order the replies arrived. Up to 4096 records wait per receiver;
 * while that many wait, the receiver stops reading and the socket's buffer
 * holds what comes. So a few thousand printers answering one request at
 * once are all delivered, however slowly the window handles them.
 *
 * Receivers and listeners never end once running. The library takes no
 * lock: make search calls from one thread at a time, and make a new
 * challenge before sending the requests that answer it.
 *
 * Diagnostics are written as wide text to standard output, exactly:
 *   "WSAStartup failed with error: %d\n"   "socket failed with error: %ld\n"
 *   "Finished sending. Closing socket.\n"   "Exiting.\n"
 *   "closesocket failed with error: %d\n"   "Bytes received: %d\n"
 *   "Connection closed\n"   "recv failed with error: %d\n"
 *   "shutdown failed with error: %d\n"
 *
 * Address texts that the host passes are dotted-decimal IPv4 ("10.0.0.7");
 * any other text is refused with 0 rather than taken as 255.255.255.255.
 */
#ifndef POSIO_NETSEARCH_H
#define POSIO_NETSEARCH_H

#include "posio/connection.h"

/* ---- window messages -------------------------------------------------- */
#define WM_NET_PRINTER_FOUND (WM_USER + 0x100) /* 0x500, lParam: PrinterEnetParamInfo* */
#define WM_NET_SEARCH_RESULT (WM_USER + 0x102) /* 0x502, lParam: SearchPrinterParamInfo* */

/* ---- records ---------------------------------------------------------- */

/* A printer found by the search: PrinterEnetParamInfo's fields, then one
 * byte of the reply copied as it stands (its meaning is the printer's). The
 * record begins as PrinterEnetParamInfo does, so sendTcpData takes it too. */
#pragma pack(push, 1)
typedef struct SearchPrinterParamInfo {
    unsigned char macAddr[64];  /* 6 raw MAC bytes, then zeros */
    char ipAddr[64];            /* the address the printer reports, dotted-decimal */
    char subnetMask[64];
    char gateway[64];
    unsigned short port;        /* always 9100 */
    unsigned char tailByte;     /* reply byte 33 */
    unsigned char reserved;     /* zero */
} SearchPrinterParamInfo;
#pragma pack(pop)

/* The argument of the listener threads; the host owns it. */
typedef struct MonitorThreadArg {
    unsigned short port; /* local UDP port, host byte order */
    HWND* window;        /* the host's window-handle variable */
} MonitorThreadArg;

/* One command and one answer of a TCP exchange. */
typedef struct TcpExchangeEntry {
    int length;                 /* command bytes to send */
    const unsigned char* data;  /* the command bytes, or NULL for inlineData */
    unsigned char inlineData[512];
    unsigned char reply[512];   /* recvTcpData's receiving area; never cleared */
} TcpExchangeEntry;

POSIO_LAYOUT_CHECK(sizeof(SearchPrinterParamInfo) == 260, "SearchPrinterParamInfo size");
POSIO_LAYOUT_CHECK(offsetof(SearchPrinterParamInfo, macAddr) == 0, "macAddr offset");
POSIO_LAYOUT_CHECK(offsetof(SearchPrinterParamInfo, ipAddr) == 64, "ipAddr offset");
POSIO_LAYOUT_CHECK(offsetof(SearchPrinterParamInfo, subnetMask) == 128, "subnetMask offset");
POSIO_LAYOUT_CHECK(offsetof(SearchPrinterParamInfo, gateway) == 192, "gateway offset");
POSIO_LAYOUT_CHECK(offsetof(SearchPrinterParamInfo, port) == 256, "port offset");
POSIO_LAYOUT_CHECK(offsetof(SearchPrinterParamInfo, tailByte) == 258, "tailByte offset");
POSIO_LAYOUT_CHECK(offsetof(MonitorThreadArg, port) == 0, "MonitorThreadArg port offset");
/* window and data are pointers: MonitorThreadArg is 8 bytes in 32-bit and 16 in
 * 64-bit builds, TcpExchangeEntry 1032 and 1040. */
POSIO_LAYOUT_CHECK(offsetof(MonitorThreadArg, window) == POSIO_X86_X64(4, 8), "MonitorThreadArg window offset");
POSIO_LAYOUT_CHECK(sizeof(MonitorThreadArg) == POSIO_X86_X64(8, 16), "MonitorThreadArg size");
POSIO_LAYOUT_CHECK(offsetof(TcpExchangeEntry, length) == 0, "TcpExchangeEntry length offset");
POSIO_LAYOUT_CHECK(offsetof(TcpExchangeEntry, data) == POSIO_X86_X64(4, 8), "TcpExchangeEntry data offset");
POSIO_LAYOUT_CHECK(offsetof(TcpExchangeEntry, inlineData) == POSIO_X86_X64(8, 16), "TcpExchangeEntry inlineData offset");
POSIO_LAYOUT_CHECK(offsetof(TcpExchangeEntry, reply) == POSIO_X86_X64(520, 528), "TcpExchangeEntry reply offset");
POSIO_LAYOUT_CHECK(sizeof(TcpExchangeEntry) == POSIO_X86_X64(1032, 1040), "TcpExchangeEntry size");

/* ---- broadcast search ------------------------------------------------- */

/* Sends length bytes of data (the host's request) from localIp, port 6000,
 * to 255.255.255.255 port 1460. The first call, and the first after a
 * failure, sets up the library's search socket (bound without address
 * reuse, so no other socket may hold localIp:6000). The first call with a
 * non-NULL window starts the receiver thread, once per process, with that
 * window variable; later calls only send and their window is not used. A
 * failed send closes the socket; the next call sets it up again.
 * Returns 1 when sent, 0 otherwise (also for a NULL or malformed localIp,
 * NULL data with a length, or a negative length). */
POSIO_FN(int) sendUDPDataSearchPrinter(HWND* window POSIO_KEPT, const char* localIp,
                                       const char* data POSIO_IN_BUF(length), int length);

/* The receiver: delivers every search reply that arrives on the search
 * socket (the one open at each receive) as a SearchPrinterParamInfo with
 * WM_NET_SEARCH_RESULT to *window. Never returns. Started by
 * sendUDPDataSearchPrinter; hosts do not normally call it. */
POSIO_FN(void) recvUDPSearchResult(HWND* window POSIO_KEPT);

/* Thread procedure running recvUDPSearchResult((HWND*)arg); exported as
 * "_UDPRecvSearchPrinterResult@4" (find it with GetProcAddress). 64-bit
 * builds export it under that name and as "UDPRecvSearchPrinterResult", the
 * name that this declaration links to through their import library. */
POSIO_EXTERN_C unsigned __stdcall UDPRecvSearchPrinterResult(void* arg);

/* Releases one record delivered by any receiver or listener; NULL is
 * ignored. Also exported as ReleasePrinterEnetParamInfo. */
POSIO_FN(void) ReleasePrinterParamInfo(void* record);

/* ---- scramblers (shared with the printers' firmware) -------------------
 * Bytes are unsigned; lengths are ints. */

/* Scrambles length bytes in place and appends a 2-byte check trailer:
 * data needs room for length + 2 bytes. Returns length + 2, or -1 for NULL
 * data or a length below 1. */
POSIO_FN(int) SimpleEncry(unsigned char* data POSIO_INOUT_BUF(length + 2), int length);

/* Unscrambles the first length - 2 bytes in place and checks the trailer.
 * Returns length - 2 when it matches, -1 otherwise (the bytes stay
 * unscrambled) or for NULL data or a length below 2. */
POSIO_FN(int) SimpleDecry(unsigned char* data POSIO_INOUT_BUF(length), int length);

/* Scrambles every byte after the first with a mask chosen by the first
 * byte, then the first byte itself; XorDecryData undoes it. 0, or -1 for
 * NULL data or a length below 1. */
POSIO_FN(int) XorEncryData(unsigned char* data POSIO_INOUT_BUF(length), int length);
POSIO_FN(int) XorDecryData(unsigned char* data POSIO_INOUT_BUF(length), int length);

/* Writes length challenge characters to out (not terminated) and keeps
 * them, followed by zeros, as the challenge of the verified scan (at most
 * 259 of them are kept; the scan matches challenges of up to 255). The
 * generator is seeded from the clock's whole seconds on every call, so two
 * calls within one second give the same text. NULL out or a length below 1
 * changes nothing. */
POSIO_FN(void) GenRandString(char* out POSIO_OUT_BUF(length), int length);

/* ---- verified scan ---------------------------------------------------- */

/* Starts a listener on UDP port arg->port (any local address) that delivers
 * each scan reply carrying the current challenge as a PrinterEnetParamInfo
 * with WM_NET_PRINTER_FOUND to *arg->window, with the sender's address as
 * ipAddr. Replies are dropped while no challenge has been made. arg is read
 * before the call returns, so the host may reuse it at once. Reports
 * nothing; a listener whose port cannot be bound ends quietly. */
POSIO_FN(void) CreateMonitorScanVQPrinterThread(MonitorThreadArg* arg);

/* ---- configuration datagrams ------------------------------------------ */

/* Sends text with its terminating NUL as one datagram from localIp, port
 * 6000, to destIp:destPort (a broadcast address is allowed). Returns 1 when
 * sent and the socket closed, else 0 (also when another socket holds
 * localIp:6000, such as the open search socket). */
POSIO_FN(int) sendUDPPacket(const char* localIp, const char* destIp, unsigned short destPort,
                            const char* text);

/* As sendUDPPacket, for exactly length bytes of data (0 to 65507). */
POSIO_FN(int) sendUDPData(const char* localIp, const char* destIp, unsigned short destPort,
                          const char* data POSIO_IN_BUF(length), int length);

/* The configuration listener on UDP port (any local address): delivers each
 * reply as a PrinterEnetParamInfo with WM_NET_PRINTER_FOUND to *window, with
 * the sender's address as ipAddr. Returns 0 when it cannot be set up;
 * otherwise never returns. */
POSIO_FN(int) recvUDPPacket(unsigned short port, HWND* window POSIO_KEPT);

/* Thread procedure running recvUDPPacket with the port and window of the
 * MonitorThreadArg at arg (read once); exported as "_MonitorUDP@4", and in
 * 64-bit builds also as "MonitorUDP" (the import library's name for it). */
POSIO_EXTERN_C unsigned __stdcall MonitorUDP(void* arg);

/* Starts recvUDPPacket on a thread of its own; arg is read before the call
 * returns. Reports nothing. */
POSIO_FN(void) CreateMonitorUDPThread(MonitorThreadArg* arg);

/* ---- TCP exchanges ----------------------------------------------------
 * Each call connects to printer->ipAddr at printer->port (within 3 s), runs
 * its list, shuts down its sending side and reads until the printer closes,
 * a receive fails, or 15 s pass (the drain). sendTcpData ends within 120 s
 * in all, drain included (a send the printer does not take in by then
 * gives 0). recvTcpData waits up to 15 s for each entry's answer, then
 * drains for up to 15 s. */

/* Sends each entry's length bytes (from data, or from inlineData when data
 * is NULL). Returns 1 when all were sent and the sending side shut down,
 * else 0. An entry with a negative length, or with NULL data and a length
 * above 512, is refused before anything is connected (0). */
POSIO_FN(int) sendTcpData(const PrinterEnetParamInfo* printer, int count,
                          TcpExchangeEntry* entries POSIO_INOUT_BUF(count));

/* Receives one answer of up to 512 bytes into each entry's reply; a failed
 * or empty receive goes on to the next entry. Returns 1 when the sending
 * side was shut down, else 0. */
POSIO_FN(int) recvTcpData(const PrinterEnetParamInfo* printer, int count,
                          TcpExchangeEntry* entries POSIO_INOUT_BUF(count));

/* ---- the host's own addresses and MAC texts --------------------------- */

/* Writes the first IPv4 address of the last Ethernet adapter whose
 * description holds neither "VMware" nor "Virtual" to out (64 wide
 * characters, terminated), or "0.0.0.0" when such an adapter with that
 * address comes first. out is left alone when no adapter qualifies.
 * Returns 0, or -1 when the adapter list cannot be read. */
POSIO_FN(int) GetLocalIp(wchar_t* out POSIO_OUT_BUF(64));

/* Writes the first address of the host name to out (16 bytes), or leaves
 * it alone when the name cannot be read or resolved. Returns the Winsock
 * start-up error, or else 0. */
POSIO_FN(int) getIP(char* out POSIO_OUT_BUF(16));

/* Appends the MAC text "xx-xx-xx-xx-xx-xx" (lower-case) of mac's 6 bytes to
 * the terminated text in out (260 wide characters); a text that would not
 * fit is not appended. Returns out. */
POSIO_FN(wchar_t*) exchangeMAC(const unsigned char* mac POSIO_IN_BUF(6),
                                  wchar_t* out POSIO_INOUT_BUF(260));

/* Appends value as two lower-case hex digits to out, as exchangeMAC does.
 * Returns out. */
POSIO_FN(wchar_t*) unsignedChar2WCHAR_10(unsigned char value,
                                            wchar_t* out POSIO_INOUT_BUF(260));

/* 1 when the first 12 characters of text are all '0', else 0 (NULL: 0). */
POSIO_FN(int) IsMacAddrAllZero(const wchar_t* text);

#endif /* POSIO_NETSEARCH_H */
