/*
 * posio printer connection: the connection state, the result codes, the
 * connect, send and query calls, and the exported transport classes.
 *
 * A host calls one connect function. It probes the port, device, network
 * printer or printer queue, closes what it opened and, on success, records
 * the connection in the library's process-wide state. Each VARO_SendCmd or
 * VARO_QueryCmd then opens the recorded port, makes one transfer and closes
 * the port again; nothing stays open between calls. Each VQ_ function is a
 * twin of its VARO_ namesake: same arguments, same result.
 *
 * Threads: connect, send and query may be called from several threads at
 * once. Connect calls take turns and replace the recorded connection as a
 * whole; each send or query works on a copy of the connection taken when it
 * starts, without holding any lock, so transfers run side by side (a status
 * query never waits behind a long send) and a connect on another thread
 * cannot change a transfer that is under way. While a connect call runs,
 * no connection is recorded: a send or query in that moment returns RC_NO_DEVICE (3).
 * A host that keeps to one thread at a time sees nothing of this.
 *
 * Bounds: every call that waits ends within the bound its comment states,
 * as the caller measures it, connect, close and drain included.
 */
#ifndef POSIO_CONNECTION_H
#define POSIO_CONNECTION_H

/* winsock2.h first: windows.h would pull in the old winsock.h. */
#include <winsock2.h>
#include <windows.h>
#include <stddef.h>

#include "posio/export.h"

/* ---- result codes: posio/result.h, the one table of them ---------- */
#include "posio/result.h"

/* ---- connection kinds (_t_CONFIG_STATE.portType) ---------------------- */
enum {
    PORT_NONE = 0, /* nothing recorded */
    PORT_COM = 1,  /* serial port, settings in a DCB */
    PORT_LPT = 2,  /* parallel port */
    PORT_NET = 3,  /* TCP to a network printer, settings in PrinterEnetParamInfo */
    PORT_USB = 4,  /* USB printer-class device interface path */
    PORT_DRV = 5   /* Windows printer queue */
};

/* ---- records with a fixed layout -------------------------------------- */

/* The connection state. Hosts may build one and hand it to the transport
 * classes through Device::SetConfigState. */
#ifdef __cplusplus
struct POSIO_API _t_CONFIG_STATE {  /* its assignment operator is exported */
#else
struct _t_CONFIG_STATE {
#endif
    unsigned int portType;   /* PORT_* */
    wchar_t portName[260];   /* port name, device path or printer name; empty for PORT_NET */
    void* portSetting;       /* DCB* for PORT_COM, PrinterEnetParamInfo* for PORT_NET, else NULL */
#ifdef __cplusplus
    _t_CONFIG_STATE& operator=(const _t_CONFIG_STATE& other);
#endif
};
typedef struct _t_CONFIG_STATE _t_CONFIG_STATE;

/* The library's own connection state, which the connect calls write and
 * the send and query calls read; PORT_NONE until a connect succeeds. Hosts
 * may read it (exported as data, under its plain name and, for C++ hosts
 * built with MSVC, its MSVC name) and hand its address to
 * DeviceFactory::create. */
POSIO_API extern _t_CONFIG_STATE g_configState;

/* A network printer: byte fields that hosts read by offset. Bytes that are
 * not filled are zero. */
#pragma pack(push, 1)
typedef struct PrinterEnetParamInfo {
    unsigned char macAddr[64];    /* 6 raw MAC bytes, then zeros */
    char ipAddr[64];              /* dotted-decimal text, NUL-terminated */
    char subnetMask[64];          /* same form */
    char gateway[64];             /* same form */
    unsigned short port;          /* TCP data port, host byte order */
} PrinterEnetParamInfo;
#pragma pack(pop)

/* Serial settings for VARO_ComConnect2. */
typedef struct ComParam {
    unsigned int baudRate;     /* bits per second */
    unsigned int byteSize;     /* data bits (low byte used) */
    unsigned int parity;       /* 0 none, 1 odd, 2 even, 3 mark, 4 space (low byte used) */
    unsigned int stopBits;     /* 0 one, 1 one and a half, 2 two (low byte used) */
    unsigned int flowControl;  /* FLOW_*; any other value acts as FLOW_NONE */
} ComParam;

enum { FLOW_NONE = 0, FLOW_HARDWARE = 1, FLOW_XONXOFF = 2 };

POSIO_LAYOUT_CHECK(offsetof(_t_CONFIG_STATE, portType) == 0, "portType offset");
POSIO_LAYOUT_CHECK(offsetof(_t_CONFIG_STATE, portName) == 4, "portName offset");
/* portSetting is a pointer: 524 and 528 bytes in 32-bit, 528 and 536 in 64-bit builds. */
POSIO_LAYOUT_CHECK(offsetof(_t_CONFIG_STATE, portSetting) == POSIO_X86_X64(524, 528), "portSetting offset");
POSIO_LAYOUT_CHECK(sizeof(_t_CONFIG_STATE) == POSIO_X86_X64(528, 536), "_t_CONFIG_STATE size");
POSIO_LAYOUT_CHECK(offsetof(PrinterEnetParamInfo, macAddr) == 0, "macAddr offset");
POSIO_LAYOUT_CHECK(offsetof(PrinterEnetParamInfo, ipAddr) == 64, "ipAddr offset");
POSIO_LAYOUT_CHECK(offsetof(PrinterEnetParamInfo, subnetMask) == 128, "subnetMask offset");
POSIO_LAYOUT_CHECK(offsetof(PrinterEnetParamInfo, gateway) == 192, "gateway offset");
POSIO_LAYOUT_CHECK(offsetof(PrinterEnetParamInfo, port) == 256, "port offset");
POSIO_LAYOUT_CHECK(sizeof(PrinterEnetParamInfo) == 258, "PrinterEnetParamInfo size");
POSIO_LAYOUT_CHECK(sizeof(ComParam) == 20, "ComParam size");
POSIO_LAYOUT_CHECK(sizeof(DCB) == 28, "DCB size");

/* ---- connect calls -----------------------------------------------------
 * Every connect first clears the connection state; only a successful probe
 * records a new one, so a failed connect leaves none (send/query give 3).
 * Names arrive as narrow text in the runtime's current locale. Serial and
 * parallel names are widened into 32 characters (31 remain; longer names
 * are cut and then usually fail to open) and lose one trailing colon;
 * printer names keep 259 characters. */

/* Probes the port "\\.\<name>" with 8N1, no flow control, DTR on, at
 * baudRate, and records it. RC_COM_OPEN (257): cannot be opened;
 * RC_COM_SETTING (260): settings refused. */
POSIO_FN(int) VARO_ComConnect(const char* portName, unsigned int baudRate);
POSIO_FN(int) VQ_ComConnect(const char* portName, unsigned int baudRate);

/* Opens the port once and records *param (param must not be NULL); the
 * settings are applied first by the next send or query, so a refusal shows
 * there as RC_COM_SETTING (260). RC_COM_OPEN (257): cannot be opened. */
POSIO_FN(int) VARO_ComConnect2(const char* portName, ComParam* param);
POSIO_FN(int) VQ_ComConnect2(const char* portName, ComParam* param);

/* Opens the bare name once, not overlapped. RC_LPT_OPEN (513): cannot be opened. */
POSIO_FN(int) VARO_LptConnect(const char* portName);
POSIO_FN(int) VQ_LptConnect(const char* portName);

/* Tests within one second (1000 ms, the whole call) that ipAddress:port
 * accepts a TCP connection and records it. RC_NET_CONNECT (769): refused,
 * unanswered within 1 s, no network, an address that inet_addr rejects, or
 * a text longer than 63 bytes (ipAddr holds 63). */
POSIO_FN(int) VARO_NetConnect(const char* ipAddress, unsigned short port);
POSIO_FN(int) VQ_NetConnect(const char* ipAddress, unsigned short port);

/* Opens the printer queue with full access once. RC_DRV_OPEN (1281): cannot be opened. */
POSIO_FN(int) VARO_DrvConnect(const char* printerName);
POSIO_FN(int) VQ_DrvConnect(const char* printerName);

/* ---- send and query ----------------------------------------------------- */

/* Sends length bytes unchanged over the recorded connection. NULL data or
 * length 0: returns 0 and opens nothing. RC_NO_DEVICE (3): no connection recorded;
 * otherwise 0 or the transport's code. Over the network the whole call,
 * connect and close included, ends within 120 s. */
POSIO_FN(int) VARO_SendCmd(const unsigned char* data POSIO_IN_BUF(length), unsigned int length);
POSIO_FN(int) VQ_SendCmd(const unsigned char* data POSIO_IN_BUF(length), unsigned int length);

/* Sends the query (none if NULL or empty), then receives at most *length
 * bytes into buffer; on success *length is the count received. length must
 * not be NULL (NULL is taken as a capacity of 0). RC_NO_DEVICE (3): no connection
 * recorded. Over the network only the first receive is returned; the rest
 * is drained and dropped. The whole call, connect and close included, ends
 * within 15 s, and at most 1 s after the answer arrived. */
POSIO_FN(int) VARO_QueryCmd(const unsigned char* query POSIO_IN_BUF(queryLength), unsigned int queryLength,
                            unsigned char* buffer POSIO_OUT_BUF(*length),
                            unsigned int* length POSIO_CAP_COUNT);
POSIO_FN(int) VQ_QueryCmd(const unsigned char* query POSIO_IN_BUF(queryLength), unsigned int queryLength,
                          unsigned char* buffer POSIO_OUT_BUF(*length),
                          unsigned int* length POSIO_CAP_COUNT);

#ifdef __cplusplus

/* ---- transport classes -------------------------------------------------
 * posio.dll exports these classes twice: under the GCC (Itanium) names for
 * hosts built with mingw-w64 or clang's mingw target, and under the MSVC
 * names for hosts built with Microsoft's compiler (or clang in MSVC mode),
 * which link posio.lib. Both kinds of host see the same objects:
 *   - one virtual table serves both. Its first slots are what MSVC expects
 *     (the deleting destructor, write, read); a GCC build of this header
 *     declares the deleting destructor as a virtual member of its own in
 *     that first slot and the real destructor after read, so the GCC
 *     entries follow.
 *   - objects are allocated and freed on the process heap by the classes'
 *     own operator new and delete, so either side may delete what the other
 *     made (DeviceFactory::destory deletes through the first slot, which an
 *     MSVC host's own subclass also has).
 *   - dynamic_cast and typeid work on the library's objects on both sides.
 *   - no C++ exception leaves the library.
 *
 * Copying: a copy of a device (copy constructor or operator=) takes the
 * name and the state but starts closed; it opens its own port on first
 * use. Assigning to an open device first closes its port. So each OS
 * handle or socket is closed exactly once, by the object that opened it.
 */
#if defined(__MINGW32__) || defined(__CYGWIN__)
#define POSIO_GCC_VTABLE 1
#endif

class POSIO_API Device {
public:
    explicit Device(const wchar_t* portName);
    Device(const Device& other);
    Device& operator=(const Device& other);
#ifdef POSIO_GCC_VTABLE
private:
    /* The MSVC deleting destructor's slot; flags bit 0: free, bit 1: an
     * MSVC array. Not for hosts: delete the object or use destory. */
    virtual void* deleting_destructor(unsigned int flags);
    friend class DeviceFactory;
public:
#else
    virtual ~Device();
#endif

    /* Sends length bytes; NULL or 0 sends nothing and returns 0. Opens the
     * port first if needed. 0 or a result code. */
    virtual int write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length) = 0;
    /* write(query), then receives at most *length bytes; *length becomes
     * the count. 0 or a result code. */
    virtual int read(const unsigned char* query, unsigned int queryLength,
                     unsigned char* buffer, unsigned int* length) = 0;
#ifdef POSIO_GCC_VTABLE
    virtual ~Device();
#endif

    /* On the process heap; a failed allocation gives NULL (new then
     * yields NULL and constructs nothing). */
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new[](size_t size) noexcept;
    static void operator delete[](void* block) noexcept;

    _t_CONFIG_STATE* GetConfigState() const;
    void SetConfigState(_t_CONFIG_STATE* state);

    /* Read-only for hosts. */
    const wchar_t* portName;   /* not owned; must outlive the device */
    HANDLE handle;             /* INVALID_HANDLE_VALUE (or 0) while closed */
    _t_CONFIG_STATE* config;   /* not owned; NULL until set */
};

/* TCP to a network printer; the address comes from
 * ((PrinterEnetParamInfo*)config->portSetting). One connection per device,
 * made on first use; on destruction a half-close that drains what the
 * printer still sends until it closes. Bounds, each for the whole
 * transfer with the connect and the destructor's drain included:
 *   the connect ends within 3 s (RC_NET_CONNECT, 769: refused, unanswered
 *     or failed);
 *   write ends within 120 s (RC_NET_SEND, 770: the printer did not take every byte in
 *     time, or the connection failed), its drain within 15 s of that;
 *   read ends within 15 s (RC_NET_RECV, 771: no answer in that time, or the printer
 *     closed without one), its drain within 1 s of the answer.
 * The drain after a transfer spends only what is left of that transfer's
 * bound; a device destroyed long after its last transfer closes at once.
 * The socket keeps a 15 s SO_RCVTIMEO for hosts that read it. Winsock is
 * started once for the process on the first connection (and by every
 * network call of the library) and never cleaned up by the library.
 * write: 0, RC_NET_CONNECT (769), RC_NET_SEND (770). read: 0,
 * RC_NET_CONNECT (769), RC_NET_SEND (770), RC_NET_RECV (771). */
class POSIO_API ENetDevice : public Device {
public:
    explicit ENetDevice(const wchar_t* portName);
    ENetDevice(const ENetDevice& other);
    ENetDevice& operator=(const ENetDevice& other);
    ~ENetDevice() override;
    int write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length) override;
    int read(const unsigned char* query, unsigned int queryLength,
             unsigned char* buffer, unsigned int* length) override;

    int connected;  /* 1 while the connection is open */
    SOCKET sock;    /* INVALID_SOCKET until the first open */

private:
    int open();
    void close();
    int isOpen();
};

/* ---- serial device ---- */

/* A printer on a serial port; the settings are the DCB that
 * config->portSetting points to (g_comDcb after a serial connect).
 *
 * Every write and read opens the port first if needed:
 * "\\.\<portName>" (one trailing colon dropped; names of more than 31
 * characters without it are refused with RC_COM_OPEN, 257), exclusive, overlapped;
 * 4096-byte queues; ReadIntervalTimeout 50 ms and every other time-out 0;
 * event mask EV_RXCHAR | EV_ERR; then SetCommState with the DCB.
 * Open results: RC_COM_OPEN (257) the port cannot be opened or the name is
 * too long; RC_COM_NO_SETTING (261) config or its portSetting is NULL;
 * RC_COM_SETTING (260) the port refused the DCB.
 * On RC_COM_SETTING (260) and RC_COM_NO_SETTING (261) the port is closed again.
 *
 * write: NULL data, length 0 or a NULL portName return 0 and open nothing.
 * The bytes go out in pieces of about half a second of line time at the
 * port's speed (at most 4096 bytes). Bound on a held-back write: a piece
 * that has not left 5000 ms after it was started is cancelled, and the
 * write returns RC_COM_WRITE (258) with the port closed. A write that keeps
 * moving has no overall limit, so 4096 bytes at 9600 baud (about 4.3 s)
 * succeed; a port held by flow control or a printer that is not ready ends
 * the call within about 5 s of the last progress. Bytes of earlier pieces
 * have been sent by then.
 * Results: 0, RC_COM_OPEN (257), RC_COM_WRITE (258) (failed, short or held
 * back), RC_COM_SETTING (260), RC_COM_NO_SETTING (261).
 *
 * read: capacity = *length (a NULL length or buffer counts as 0). A NULL
 * portName returns 0 and changes nothing. Otherwise it opens, writes the
 * query through the virtual write (nothing for a NULL or empty query; its
 * code is returned as it comes, so a failed query gives RC_COM_WRITE, 258),
 * pauses 40 ms, and reads what arrives until 50 ms pass without a byte, the
 * buffer is full, or 1000 ms have passed; a read still running then is
 * cancelled and settled before read returns, so the buffer is never
 * written afterwards, and the bytes it had received by then count. At
 * least one byte: 0 and *length = the count. Nothing (also with capacity
 * 0) or a failed read: RC_COM_READ (259) with *length unchanged and the
 * port closed. A query with no answer therefore takes about 1040 ms.
 * Results: 0, RC_COM_OPEN (257), RC_COM_WRITE (258), RC_COM_READ (259),
 * RC_COM_SETTING (260), RC_COM_NO_SETTING (261).
 *
 * The port closes after any failed transfer and when the device is
 * destroyed. */
class POSIO_API ComDevice : public Device {
public:
    explicit ComDevice(const wchar_t* portName);
    ComDevice(const ComDevice& other);
    ComDevice& operator=(const ComDevice& other);
    ~ComDevice() override;
    int write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length) override;
    int read(const unsigned char* query, unsigned int queryLength,
             unsigned char* buffer, unsigned int* length) override;

private:
    int open();
    void close();
    int isOpen();
};

/* ---- parallel and spooler devices ---- */

/* A printer on a parallel port. The port is opened on first use by its
 * bare name (one trailing colon dropped; names of more than 31 characters
 * without it are refused with RC_LPT_OPEN, 513), exclusive, overlapped, and
 * stays open until the device is destroyed, also after a failure. config is
 * not used.
 * Files, pipes and many port drivers have no time-outs of their own, so
 * the device bounds every transfer itself, as below; a port's own
 * time-outs, where it has them, may end a transfer sooner.
 *
 * write: NULL data, length 0 or a NULL portName return 0 and open nothing.
 * The bytes go out in pieces of 512 bytes. Bound on a held-back write: a
 * piece that has not left 5000 ms after it was started is cancelled, and
 * the write returns RC_LPT_WRITE (514). A write that keeps moving has no
 * overall limit (a printer that takes in about 100 bytes a second or more
 * never reaches the bound); a printer that stops taking data in (offline,
 * out of paper, a port that nobody reads) ends the call within about 5 s of
 * the last progress. Bytes of earlier pieces have been sent by then.
 * Results: 0; RC_LPT_OPEN (513) the port cannot be opened; RC_LPT_WRITE
 * (514) the write failed, took fewer bytes than given (a port that timed
 * out part-way) or was held back.
 * read: capacity = *length (a NULL length or buffer counts as 0). A NULL
 * portName returns 0 and changes nothing. Writes the query through the
 * virtual write (its code returned as it comes), then reads once, waiting
 * up to 1000 ms for the answer; a read still running then is cancelled and
 * settled before read returns, so the buffer is never written afterwards,
 * and the bytes it had received by then count. Bytes: 0 and *length = the
 * count (at most the capacity). The end of a file behind the port name, or
 * a capacity of 0 (nothing is read): 0 and *length = 0. No byte within
 * 1000 ms, or a failed read: RC_LPT_READ (515) with *length unchanged. A
 * query with no answer therefore takes about 1 s after its write. */
class POSIO_API LPTDevice : public Device {
public:
    explicit LPTDevice(const wchar_t* portName);
    LPTDevice(const LPTDevice& other);
    LPTDevice& operator=(const LPTDevice& other);
    ~LPTDevice() override;
    int write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length) override;
    int read(const unsigned char* query, unsigned int queryLength,
             unsigned char* buffer, unsigned int* length) override;

private:
    int open();
    void close();
    int isOpen();
};

/* A Windows printer queue, portName being the printer name. The printer
 * is opened through the spooler with PRINTER_ALL_ACCESS on first use and
 * closed when the device is destroyed, also after a failure. config is not
 * used.
 *
 * write: NULL data, length 0 or a NULL portName return 0 and open nothing.
 * Otherwise each write is one print job: document "Raw String", no output
 * file, data type "RAW", one page with the bytes unchanged.
 *   RC_DRV_OPEN (1281) the printer cannot be opened
 *   RC_DRV_START_DOC (1536) the document cannot be started
 *   RC_DRV_START_PAGE (1537) the page cannot be started (the document is ended)
 *   RC_DRV_WRITE (1282) the spooler refused the data (the page and document are ended)
 *   RC_DRV_END_PAGE (1538) the page cannot be ended (the document is ended)
 *   RC_DRV_END_DOC (1539) the document cannot be ended
 *   RC_DRV_WRITE_SHORT (1540) the spooler took fewer bytes than given (the job is complete)
 * read: the spooler gives no answers; returns 0 at once and changes
 * neither buffer nor *length, so a query reports the caller's capacity as
 * its length. */
class POSIO_API PrinterDevice : public Device {
public:
    explicit PrinterDevice(const wchar_t* portName);
    PrinterDevice(const PrinterDevice& other);
    PrinterDevice& operator=(const PrinterDevice& other);
    ~PrinterDevice() override;
    int write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length) override;
    int read(const unsigned char* query, unsigned int queryLength,
             unsigned char* buffer, unsigned int* length) override;

private:
    int open();
    void close();
    int isOpen();
};

/* ---- USB device ---- */

/* A USB printer-class device, opened through its device interface path
 * (portName; from getUsbPrinters or VARO_UsbConnect, see posio/discovery.h)
 * shared for reading and writing, overlapped. config is not used.
 * Only an existing device is opened; nothing is ever created. portName must
 * be a device path: "\\?\" or "\\.\" (or the same with "/") and a device,
 * such as "\\?\usb#vid_...#{guid}" or a named pipe "\\.\pipe\<name>". A
 * plain or relative name, a drive path or volume ("\\?\C:\...", "\\.\C:"),
 * a network path ("\\?\UNC\...") and a name with a "." or ".." part are
 * refused with RC_USB_OPEN (1025) without being opened.
 *
 * write: sends the data in chunks of at most 2 MiB (2,097,152 bytes), in
 *   order, through one open handle; the first failing chunk ends the write
 *   with its code, and the chunks before it stay sent. A chunk that is not
 *   taken in within 120 s is cancelled: RC_USB_WRITE (1026).
 *   0; RC_USB_OPEN (1025) the path cannot be opened; RC_USB_WRITE (1026) a
 *   chunk failed or was not taken in within 120 s; RC_USB_WRITE_SHORT
 *   (1028) a chunk went out short.
 * read: writes the query (none when queryLength is 0), then waits up to
 *   30 s for at most *length bytes of answer; *length becomes the count.
 *   0; RC_USB_OPEN (1025); RC_USB_WRITE (1026) or RC_USB_WRITE_SHORT (1028)
 *   from the query; RC_USB_READ (1027) no answer within 30 s, no byte, a
 *   capacity of 0, or the read failed. A read still pending is
 *   cancelled before read returns, so nothing is written to buffer later.
 * A NULL portName does nothing and gives 0. After any failure the device is
 * closed; a later call opens it again. */
class POSIO_API USBDevice : public Device {
public:
    explicit USBDevice(const wchar_t* portName);
    USBDevice(const USBDevice& other);
    USBDevice& operator=(const USBDevice& other);
    ~USBDevice() override;
    int write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length) override;
    int read(const unsigned char* query, unsigned int queryLength,
             unsigned char* buffer, unsigned int* length) override;

private:
    int _write(const unsigned char* data POSIO_IN_BUF(length), unsigned int length);
    int open();
    void close();
    int isOpen();
};

/* Makes and releases transports. */
class POSIO_API DeviceFactory {
public:
    DeviceFactory& operator=(const DeviceFactory& other);
    /* A new unopened device for state->portType, its portName pointing at
     * state->portName (NULL for PORT_NET) and config = state. NULL for a
     * NULL state, an unknown kind or a failed allocation. */
    static Device* create(_t_CONFIG_STATE* state);
    /* Deletes a device from create (closing its port); NULL does nothing. */
    static void destory(Device* device);
};

#endif /* __cplusplus */

#endif /* POSIO_CONNECTION_H */
