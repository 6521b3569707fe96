// A C++ host of posio.dll as a customer would write one, built twice from
// this source: by clang in MSVC mode against posio.lib (msvc_host.exe, with
// the runtime of msvc_runtime.cpp) and by mingw-w64 against libposio.dll.a
// (mingw_host.exe). msvc_host_test.cpp starts the printers, runs both and
// checks what reached the printers.
//
// It uses nothing of a C or C++ runtime, only the posio headers and Win32,
// so that both builds run the same code. Every case prints "ok <case>" or
// "FAIL <case>"; each plain C export it calls prints "called <name>".
// Arguments: --net ADDRESS:PORT  --com PORT  --usb PATH  --bmp FILE
// --out FILE  --refused PORT (a loopback port where nothing listens).
#include "posio/posio.h"

#include <shellapi.h>

#ifdef POSIO_GCC_VTABLE
#include <typeinfo>
#else
// No C++ runtime headers here: what typeid yields, as the MSVC runtime
// lays it out (the decorated name after the table and a name cache).
class type_info {
public:
    // The virtual destructor gives the class a table pointer as its first field, which puts cache_
    // and name_ at the places the MSVC layout has them. It is declared but not defined here, since
    // the host creates no such object.
    virtual ~type_info();
    const char* decorated() const { return name_; }

private:
    void* cache_;
    // One element stands for a zero-terminated name of any length that runs on past the declared
    // array, so sizeof tells nothing about the real object.
    char name_[1];
};
namespace std {
using ::type_info;
}
#endif

namespace {

// ---- output and checks --------------------------------------------------

HANDLE g_out;
// Failed checks of all finished cases; end() adds to it from g_case_failures, which begin()
// resets.
int g_failures;
int g_case_failures;

// wvsprintfA writes at most 1024 characters with the terminator, which is why line has that size,
// and it knows no floating-point formats. The text goes straight to the handle, so output printed
// before a crash is not lost in a buffer.
void say(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = wvsprintfA(line, format, args);
    va_end(args);
    DWORD written;
    if (n > 0) WriteFile(g_out, line, static_cast<DWORD>(n), &written, nullptr);
}

// A failed check is counted and printed but does not leave the case. The statements after it still
// run, so a pointer they use needs its own guard.
void check(bool ok, const char* what, int line) {
    if (ok) return;
    ++g_case_failures;
    say("  check failed at line %d: %s\n", line, what);
}
#define CHECK(cond) check((cond), #cond, __LINE__)
// A plain C export called through the import library.
#define CALL_NAMED(name, ok)        \
    do {                            \
        say("called %s\n", name);   \
        check((ok), #ok, __LINE__); \
    } while (0)
// The name is printed before the condition is evaluated. Where the call stands inside the
// condition, an export that crashes or hangs is therefore the last name in the output.
#define CALL(name, ok) CALL_NAMED(#name, ok)

// Must open each case: without the reset, end() would count the previous case's failures again.
void begin() { g_case_failures = 0; }
void end(const char* name) {
    say(g_case_failures ? "FAIL %s\n" : "ok %s\n", name);
    g_failures += g_case_failures;
}

// ---- small helpers (no C runtime) -----------------------------------------

template <class C>
bool same(const C* a, const C* b) {
    // Two null pointers count as equal, and null against a text as different, so the callers may
    // pass a portName or a converted string without testing it first.
    if (!a || !b) return a == b;
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of a. For "ab" and "abc" it stops at
    // the terminator against 'c', which gives false.
    return *a == *b;
}

template <class C>
bool starts_with(const C* text, const char* prefix) {
    while (*prefix && static_cast<unsigned>(*text) == static_cast<unsigned char>(*prefix)) ++text, ++prefix;
    // True when the whole prefix was used up. A text shorter than the prefix stops the loop at its
    // own terminator, so the result is false; an empty prefix matches every text.
    return !*prefix;
}

template <class C>
unsigned length(const C* s) {
    unsigned n = 0;
    while (s[n]) ++n;
    return n;
}

// The length -1 makes the conversion include the terminator, so cap must leave a byte for it.
void copy_narrow(char* to, const wchar_t* from, unsigned cap) {
    WideCharToMultiByte(CP_ACP, 0, from, -1, to, static_cast<int>(cap), nullptr, nullptr);
}

bool bytes_equal(const void* a, const char* b, unsigned n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    for (unsigned i = 0; i < n; ++i)
        if (p[i] != static_cast<unsigned char>(b[i])) return false;
    return true;
}

// Stops at the first character that is not a digit and gives 0 when there is none: "9100" goes 9,
// 91, 910, 9100. The callers cut the result to 16 bits for a port.
unsigned parse_uint(const wchar_t* s) {
    unsigned v = 0;
    while (*s >= L'0' && *s <= L'9') v = v * 10 + static_cast<unsigned>(*s++ - L'0');
    return v;
}

// The transports take unsigned bytes and a separate length, so the literal's terminator is not
// part of what is sent.
const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// ---- arguments -------------------------------------------------------------

struct Args {
    // Everything starts zeroed, so an option that was not given reads as an empty string or 0. The
    // cases that need a printer or file test for that and skip themselves.
    char net_ip[64] = {};
    unsigned short net_port = 0;
    wchar_t com[32] = {};
    // The port name is kept in both forms: VARO_ComConnect takes the narrow one, while ComDevice
    // and the comparison with portName need the wide one.
    char com_narrow[32] = {};
    char usb[260] = {};
    char bmp[260] = {};
    char out[260] = {};
    unsigned short refused = 0;
} g_args;

void parse_args() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Options are read in pairs. A last option without a value is ignored, and an unknown one is
    // skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const wchar_t* k = argv[i];
        const wchar_t* v = argv[i + 1];
        if (same(k, L"--net")) {
            wchar_t ip[64];
            unsigned n = 0;
            while (v[n] && v[n] != L':' && n < 63) ip[n] = v[n], ++n;
            ip[n] = 0;
            copy_narrow(g_args.net_ip, ip, sizeof g_args.net_ip);
            // Without a colon v[n] is the terminator and the port becomes 0, which makes case_net
            // skip itself.
            g_args.net_port = static_cast<unsigned short>(v[n] ? parse_uint(v + n + 1) : 0);
        } else if (same(k, L"--com")) {
            // At most 31 characters are copied into the zeroed array, so the last element stays as
            // the terminator.
            for (unsigned n = 0; n < 31 && v[n]; ++n) g_args.com[n] = v[n];
            copy_narrow(g_args.com_narrow, v, sizeof g_args.com_narrow);
        } else if (same(k, L"--usb")) {
            copy_narrow(g_args.usb, v, sizeof g_args.usb);
        } else if (same(k, L"--bmp")) {
            copy_narrow(g_args.bmp, v, sizeof g_args.bmp);
        } else if (same(k, L"--out")) {
            copy_narrow(g_args.out, v, sizeof g_args.out);
        } else if (same(k, L"--refused")) {
            g_args.refused = static_cast<unsigned short>(parse_uint(v));
        }
    }
    // CommandLineToArgvW puts the pointers and the strings in one block, so one LocalFree releases
    // both. The values kept in g_args are copies.
    LocalFree(argv);
}

// ---- the host's own classes ------------------------------------------------

int g_host_destructors;

// A host transport that counts its writes: the library's read must call it
// for the query, through the object's table.
class CountingNet : public ENetDevice {
public:
    // A network transport has no port name; its address comes from the portSetting of the state
    // given to SetConfigState.
    CountingNet() : ENetDevice(nullptr) {}
    ~CountingNet() override { ++g_host_destructors; }
    int write(const unsigned char* data, unsigned int length) override {
        ++writes;
        // The qualified name calls the base class directly. An unqualified call would come back to
        // this override and recurse without end.
        return ENetDevice::write(data, length);
    }
    int writes = 0;
};

// A transport of the host's own, straight from Device: the library deletes
// it through destory.
class NullDevice : public Device {
public:
    // Copies of the object share this pointer, which stays valid because a literal lives as long
    // as the program.
    NullDevice() : Device(L"null") {}
    ~NullDevice() override { ++g_host_destructors; }
    int write(const unsigned char*, unsigned int) override { return 0; }
    int read(const unsigned char*, unsigned int, unsigned char*, unsigned int* length) override {
        if (length) *length = 0;
        return 0;
    }
};

template <class T>
bool is(Device* d) {
    // Works only if the table of the object leads to type information that the host's compiler can
    // read, so it tests the library's RTTI as well as the class. A null d gives false.
    return dynamic_cast<T*>(d) != nullptr;
}

bool same_type(const std::type_info& a, const std::type_info& b) {
#ifdef POSIO_GCC_VTABLE
    return a == b;
#else
    // The library and the host can each hold a descriptor of the same class at a different
    // address, so the names are compared, not the pointers.
    return same(a.decorated(), b.decorated());
#endif
}

// ---- cases ---------------------------------------------------------------------

void case_layout() {
    begin();
    // Four pointers make 16 bytes on x86 and 32 on x64. In ENetDevice connected then sits at 16 or
    // 32 and the socket at 20 or 40, which gives the 24 and 48 checked next.
    CHECK(sizeof(Device) == 4 * sizeof(void*));  // table, portName, handle, config
    // connected, then the socket at the next multiple of its own width
    CHECK(sizeof(ENetDevice) == POSIO_X86_X64(24, 48));
    CHECK(sizeof(_t_CONFIG_STATE) == POSIO_X86_X64(528, 536));
    // The host reads the fields of BitmapHelper directly in case_bitmap, so a member added or
    // moved before szFileName would make it read the wrong bytes.
    CHECK(offsetof(BitmapHelper, szFileName) == POSIO_X86_X64(44, 72) &&
          sizeof(BitmapHelper) == POSIO_X86_X64(304, 336));
    end("layout");
}

void case_factory() {
    begin();
    static _t_CONFIG_STATE state;
    CHECK(DeviceFactory::create(nullptr) == nullptr);
    // The range takes in values that are no transport: PORT_NONE and those past PORT_DRV must give
    // null, and every other kind an object.
    for (unsigned kind = 0; kind <= 6; ++kind) {
        state.portType = kind;
        Device* d = DeviceFactory::create(&state);
        if (kind == PORT_NONE || kind > PORT_DRV) {
            CHECK(d == nullptr);
            continue;
        }
        CHECK(d != nullptr);
        if (!d) continue;
        // Compares pointers, not text: the device refers to the name inside the state, so the
        // state must outlive the device.
        CHECK(d->portName == (kind == PORT_NET ? nullptr : state.portName));
        // Creating a device opens nothing yet; the handle stays invalid until there is something
        // to transfer.
        CHECK(d->handle == INVALID_HANDLE_VALUE);
        CHECK(d->config == &state && d->GetConfigState() == &state);
        // The class of the kind, through the host's own RTTI view.
        CHECK(is<ComDevice>(d) == (kind == PORT_COM));
        CHECK(is<LPTDevice>(d) == (kind == PORT_LPT));
        CHECK(is<ENetDevice>(d) == (kind == PORT_NET));
        CHECK(is<USBDevice>(d) == (kind == PORT_USB));
        CHECK(is<PrinterDevice>(d) == (kind == PORT_DRV));
        CHECK(dynamic_cast<Device*>(d) == d);
        // typeid on the dereferenced pointer takes the class from the object's table, so this
        // checks the exact class, where dynamic_cast would also accept a derived one.
        if (kind == PORT_COM) CHECK(same_type(typeid(*d), typeid(ComDevice)));
        if (kind == PORT_NET) CHECK(same_type(typeid(*d), typeid(ENetDevice)));
        // Through the virtual destructor for some kinds, destory for others.
        if (kind % 2)
            delete d;
        else
            DeviceFactory::destory(d);
    }
    // Null must be accepted, as with delete; case_net relies on it when create fails.
    DeviceFactory::destory(nullptr);
    DeviceFactory a, b;
    CHECK(&(a = b) == &a);
    // The host's own objects, deleted by the library.
    g_host_destructors = 0;
    // The library knows neither of these classes, so it can reach their destructors only through
    // the table of each object.
    DeviceFactory::destory(new NullDevice);
    DeviceFactory::destory(new CountingNet);
    // Exactly one destructor call for each object: a smaller count means that one was missed, a
    // larger one that an object was destroyed twice.
    CHECK(g_host_destructors == 2);
    end("factory");
}

void case_net() {
    // A skipped case prints neither "ok" nor "FAIL", as it returns before begin().
    if (!g_args.net_port) return;
    begin();
    // Must come first: it fills g_configState, from which the devices below take their address.
    CHECK(VARO_NetConnect(g_args.net_ip, g_args.net_port) == RC_OK);
    // Printed by hand because this export is a variable, not a function that CALL could name along
    // with its result.
    say("called g_configState\n");
    CHECK(g_configState.portType == PORT_NET);
    CHECK(g_configState.portName[0] == 0);
    const PrinterEnetParamInfo* net = static_cast<const PrinterEnetParamInfo*>(g_configState.portSetting);
    CHECK(net && net->port == g_args.net_port && same(net->ipAddr, g_args.net_ip));

    Device* d = DeviceFactory::create(&g_configState);
    CHECK(d && d->write(bytes("NET-WRITE"), 9) == RC_OK);
    DeviceFactory::destory(d);

    // A new device, so the query starts without any connection left from the write above.
    d = DeviceFactory::create(&g_configState);
    unsigned char answer[64];
    // Goes in as the room in answer and comes back as the number of bytes received: 64 in, 10 out
    // for "NET-ANSWER".
    unsigned int len = sizeof answer;
    CHECK(d && d->read(bytes("NET-QUERY"), 9, answer, &len) == RC_OK);
    CHECK(len == 10 && bytes_equal(answer, "NET-ANSWER", 10));
    delete d;

    {
        // On the host's stack, with a state of the host's own.
        static PrinterEnetParamInfo param;
        static _t_CONFIG_STATE own;
        // The address is copied, so the state built here does not depend on what g_configState
        // points to.
        param = *net;
        own.portType = PORT_NET;
        own.portSetting = &param;
        ENetDevice e(nullptr);
        e.SetConfigState(&own);
        // Neither the constructor nor SetConfigState connects; the first write does, as the checks
        // after it show.
        CHECK(e.connected == 0 && e.sock == INVALID_SOCKET && e.GetConfigState() == &own);
        CHECK(e.write(bytes("NET-STACK"), 9) == RC_OK);
        CHECK(e.connected == 1);
        // A copy takes over the name and the state but not the connection. Two objects sharing one
        // socket would both close it.
        ENetDevice copy(e);
        CHECK(copy.config == &own && copy.portName == nullptr && copy.connected == 0);
        ENetDevice assigned(nullptr);
        assigned = e;
        CHECK(assigned.config == &own && assigned.connected == 0);
        // The assigned object starts unconnected, so this write has to open a connection of its
        // own from the state it took over.
        CHECK(assigned.write(bytes("NET-COPY"), 8) == RC_OK);
    }
    {
        // The library's read calls the host's write for the query.
        CountingNet h;
        h.SetConfigState(&g_configState);
        // The earlier read left 10 here, so the capacity has to be set again before the next one.
        len = sizeof answer;
        CHECK(h.read(bytes("NET-SUB"), 7, answer, &len) == RC_OK);
        CHECK(h.writes == 1 && len == 10 && bytes_equal(answer, "NET-ANSWER", 10));
    }
    end("net");
}

void case_com() {
    if (!g_args.com[0]) return;
    begin();
    CHECK(VARO_ComConnect(g_args.com_narrow, 9600) == RC_OK);
    CHECK(g_configState.portType == PORT_COM && same(g_configState.portName, g_args.com));
    CHECK(g_configState.portSetting != nullptr);
    {
        // The block ends the life of c before the factory's device writes below: a serial port can
        // be open for one holder at a time.
        ComDevice c(g_args.com);
        c.SetConfigState(&g_configState);
        CHECK(c.write(bytes("COM-WRITE"), 9) == RC_OK);
        unsigned char answer[64];
        unsigned int len = sizeof answer;
        CHECK(c.read(bytes("COM-QUERY"), 9, answer, &len) == RC_OK);
        CHECK(len == 10 && bytes_equal(answer, "COM-ANSWER", 10));
        // The copy shares the name and state pointers but not the handle, which would otherwise be
        // closed twice.
        ComDevice copy(c);
        CHECK(copy.portName == c.portName && copy.config == c.config && copy.handle == INVALID_HANDLE_VALUE);
        ComDevice assigned(L"COM99");
        assigned = c;
        CHECK(assigned.portName == c.portName && assigned.handle == INVALID_HANDLE_VALUE);
    }
    Device* d = DeviceFactory::create(&g_configState);
    CHECK(d && d->write(bytes("COM-FACTORY"), 11) == RC_OK);
    DeviceFactory::destory(d);
    end("com");
}

void case_usb() {
    if (!g_args.usb[0]) return;
    begin();
    CHECK(VARO_UsbConnect(g_args.usb) == RC_OK);
    // The wide portName is compared with the narrow argument, and only its beginning is fixed.
    CHECK(g_configState.portType == PORT_USB && starts_with(g_configState.portName, g_args.usb));
    Device* d = DeviceFactory::create(&g_configState);
    // The query first: the test printer answers every message, so after a
    // plain write its answer would wait in the pipe, and the query's read
    // could take both answers at once.
    unsigned char answer[64];
    unsigned int len = sizeof answer;
    CHECK(d && d->read(bytes("USB-QUERY"), 9, answer, &len) == RC_OK);
    CHECK(len == 10 && bytes_equal(answer, "USB-ANSWER", 10));
    CHECK(d && d->write(bytes("USB-WRITE"), 9) == RC_OK);
    // The first device is gone before u, made from the same path, writes to it.
    DeviceFactory::destory(d);
    // No state is set here: a USB transport can open its printer from the port name alone.
    USBDevice* u = new USBDevice(g_configState.portName);
    CHECK(u && u->write(bytes("USB-NEW"), 7) == RC_OK);
    delete u;
    end("usb");
}

void case_bitmap() {
    if (!g_args.bmp[0] || !g_args.out[0]) return;
    begin();
    BitmapHelper b;
    CHECK(b.IsValid() == 0 && b.pDib == nullptr);
    b.LoadFile(g_args.bmp);
    CHECK(b.IsValid() == 1 && b.bValid == 1);
    // The second comparison is between pointers: GetFileName gives the object's own buffer, not a
    // copy, so the result is valid only while b lives.
    CHECK(same(b.GetFileName(), g_args.bmp) && b.GetFileName() == b.szFileName);
    // The fields, read directly at the interface's offsets.
    const BITMAPINFOHEADER* h = b.pInfoHeader;
    // The DIB is one block that starts with the info header; pInfoHeader, pInfo and pData are
    // views into it.
    CHECK(h && reinterpret_cast<unsigned char*>(b.pInfoHeader) == b.pDib);
    CHECK(reinterpret_cast<unsigned char*>(b.pInfo) == b.pDib && b.GetInfo() == b.pInfo);
    CHECK(h && b.GetWidth() == static_cast<unsigned>(h->biWidth) &&
          b.GetHeight() == static_cast<unsigned>(h->biHeight));
    const unsigned colors = b.GetNumberOfColors();
    // The pixels follow the header and a palette of 4-byte entries. With a 40-byte header and 2
    // colours they start at 40 + 8 = 48; without a palette, at 40.
    CHECK(h && b.pData == b.pDib + h->biSize + 4 * colors && b.GetData() == b.pData);
    CHECK(b.GetRGB() == b.pRGB && (colors == 0) == (b.pRGB == nullptr));
    CHECK(b.dwDataSize == b.dwDibSize - (b.pData - b.pDib));
    // 0x4D42 is "BM" read as a little-endian word, and 14 is the size of the file header, which
    // bfSize counts but dwDibSize does not.
    CHECK(b.pFileHeader && b.pFileHeader->bfType == 0x4D42 && b.pFileHeader->bfSize == 14 + b.dwDibSize);
    CHECK(b.GetSize() != 0 && b.GetDibWidthBytes() == b.dwWidthBytes && b.nBitCount == h->biBitCount);
    CHECK(b.DIBNumColors(nullptr) == 0 && b.PaletteSize(nullptr) == 0);
    b.SaveFile(g_args.out);

    BitmapHelper copy(b);
    // Copying duplicates the pointer, not the image: b and copy now refer to the same DIB.
    CHECK(copy.pDib == b.pDib && copy.dwDibSize == b.dwDibSize);
    BitmapHelper* joined = new BitmapHelper;
    CHECK(joined != nullptr);
    if (joined) {
        *joined = b;
        // Taken before the join, which changes it: a height of 10 must become 20. The copy must
        // keep its 10, so the join may not alter the image that it shares with b.
        const unsigned height = joined->GetHeight();
        CHECK(joined->ConnectBitmapByDown(&copy) == 1 && joined->GetHeight() == 2 * height);
        CHECK(copy.GetHeight() == height);
        // One byte for each dot, row by row: the first row alternates from 1, the second from 0.
        unsigned char dots[8 * 2] = {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1};
        CHECK(joined->CreateSingleBitmap(8, 2, dots) == 1 && joined->GetWidth() == 8);
        delete joined;
    }
    end("bitmap");
}

// The transports that need no printer for what is asked of them here:
// without a port name, or without data, they open nothing.
template <class T>
void idle_transport() {
    T t(nullptr);
    T copy(t);
    T assigned(L"unused");
    assigned = t;
    CHECK(copy.portName == nullptr && assigned.portName == nullptr && assigned.handle == INVALID_HANDLE_VALUE);
    // The qualified call goes straight to the member function of T and not through the object's
    // table. No data and length 0 count as success.
    CHECK(t.T::write(nullptr, 0) == RC_OK);
    unsigned char buf[4];
    unsigned int len = sizeof buf;
    // With nothing to ask, read must leave the length as it was, here 4.
    CHECK(t.T::read(nullptr, 0, buf, &len) == RC_OK && len == sizeof buf);
}

void case_members() {
    begin();
    idle_transport<LPTDevice>();
    idle_transport<PrinterDevice>();
    idle_transport<USBDevice>();
    // a starts zeroed, so the values checked after the assignment can have come only from b.
    _t_CONFIG_STATE a = {}, b = {};
    b.portType = PORT_LPT;
    b.portName[0] = L'X';
    a = b;
    CHECK(a.portType == PORT_LPT && a.portName[0] == L'X');
    // A host class made straight from Device, copied and assigned.
    NullDevice n;
    // The copy operations that the compiler writes for NullDevice call those of Device, so this
    // tests the base class as a derived host class uses it.
    NullDevice copy(n);
    copy = n;
    CHECK(copy.portName == n.portName && copy.handle == INVALID_HANDLE_VALUE);
    end("members");
}

// The first slot as Microsoft's compiler calls it for delete[]: with the
// array flag, on the first element (clang in this mode destroys arrays
// itself, so the case plays that compiler's part).
typedef void* (__attribute__((thiscall)) * DeletingSlot)(void* self, unsigned int flags);

void case_arrays() {
    begin();
    ComDevice* devices = new ComDevice[2]{ComDevice(L"COM98"), ComDevice(L"COM99")};
    CHECK(devices && devices[1].portName && same(devices[1].portName, L"COM99"));
#ifdef POSIO_GCC_VTABLE
    delete[] devices;
#else
    if (devices) {
        // The first dereference reads the table pointer at the start of the object, the second the
        // first slot of that table.
        DeletingSlot slot = **reinterpret_cast<DeletingSlot**>(devices);
        // 3 is 1, free the memory, plus 2, treat it as an array: the slot finds the element count
        // in front of the first element, destroys both devices and frees the whole block.
        slot(devices, 3);
    }
#endif
    // And as clang in this mode does it: destructors, then operator delete[].
    USBDevice* usb = new USBDevice[1]{USBDevice(L"unused")};
    CHECK(usb && usb[0].handle == INVALID_HANDLE_VALUE);
    delete[] usb;
    // Each element is built by the default constructor; looking at the last one shows that all
    // three have been reached with the right element size.
    BitmapHelper* images = new BitmapHelper[3];
    CHECK(images && images[2].IsValid() == 0);
    delete[] images;
    end("arrays");
}

// Global, so that the pointers to it held by the receiver threads stay valid after case_exports
// has returned.
HWND g_no_window;

DWORD WINAPI run_search_receiver(void*) {
    recvUDPSearchResult(&g_no_window);
    return 0;
}

// Declared by the host itself.
extern "C" __declspec(dllimport) void ReleasePrinterEnetParamInfo(void* record);
#ifdef _WIN64
// x64 decorates nothing: the header's declarations bind the plain names
// through the import library, and code written for the 32-bit library finds
// the decorated names with GetProcAddress.
using ThreadProc = unsigned(__stdcall*)(void*);
// The DLL is already in the process through the import library, so its handle is looked up without
// loading it again. The result is null when there is no such export, and the callers test for
// that.
ThreadProc decorated(const char* name) {
    return reinterpret_cast<ThreadProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"posio.dll"), name)));
}
#else
// The export names carry the underscore and the argument size, which the
// 32-bit compiler gives these declarations.
extern "C" unsigned __stdcall _UDPRecvSearchPrinterResult(void* arg);
extern "C" unsigned __stdcall _MonitorUDP(void* arg);
#endif

void case_exports() {
    begin();
    // A UDP port that the host holds for itself: listeners on it cannot
    // bind, so they return (or end) at once and nothing is received.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET held = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    BOOL exclusive = TRUE;
    setsockopt(held, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    bind(held, reinterpret_cast<sockaddr*>(&any), sizeof any);
    int any_len = sizeof any;
    getsockname(held, reinterpret_cast<sockaddr*>(&any), &any_len);
    MonitorThreadArg monitor = {ntohs(any.sin_port), &g_no_window};

    unsigned char buf[64];
    unsigned int len = sizeof buf;
    ComParam param = {9600, 8, 0, 0, 0};
    // connection
    CALL(VARO_ComConnect, VARO_ComConnect(":", 9600) == RC_COM_OPEN);
    CALL(VQ_ComConnect, VQ_ComConnect(":", 9600) == RC_COM_OPEN);
    CALL(VARO_ComConnect2, VARO_ComConnect2(":", &param) == RC_COM_OPEN);
    CALL(VQ_ComConnect2, VQ_ComConnect2(":", &param) == RC_COM_OPEN);
    CALL(VARO_LptConnect, VARO_LptConnect("LPT8") == RC_LPT_OPEN);
    CALL(VQ_LptConnect, VQ_LptConnect("LPT8") == RC_LPT_OPEN);
    CALL(VARO_NetConnect, VARO_NetConnect("bad", 9100) == RC_NET_CONNECT);
    CALL(VQ_NetConnect, VQ_NetConnect("bad", 9100) == RC_NET_CONNECT);
    CALL(VARO_DrvConnect, VARO_DrvConnect("no such printer") == RC_DRV_OPEN);
    CALL(VQ_DrvConnect, VQ_DrvConnect("no such printer") == RC_DRV_OPEN);
    CALL(VARO_SendCmd, VARO_SendCmd(buf, 1) == RC_NO_DEVICE);
    CALL(VQ_SendCmd, VQ_SendCmd(buf, 1) == RC_NO_DEVICE);
    CALL(VARO_QueryCmd, VARO_QueryCmd(buf, 1, buf, &len) == RC_NO_DEVICE);
    CALL(VQ_QueryCmd, VQ_QueryCmd(buf, 1, buf, &len) == RC_NO_DEVICE);
    CALL(VARO_UsbConnect, VARO_UsbConnect("\\\\.\\pipe\\posio_no_such_printer") == RC_USB_OPEN);
    CALL(VQ_UsbConnect, VQ_UsbConnect("\\\\.\\pipe\\posio_no_such_printer") == RC_USB_OPEN);
    CALL(VARO_UsbConnectWithPidVid, VARO_UsbConnectWithPidVid(0x7ab1, 0x7ab2) == RC_USB_OPEN);
    CALL(g_configState, g_configState.portType == PORT_NONE);
    // diagnostics: the record of the failure just above, in this host's layout
    PosioError why;
    why.size = sizeof why;
    const int lastResult = POSIO_GetLastError(&why);
    const char* const failedCall = "VARO_UsbConnectWithPidVid";
    int at = 0;
    while (failedCall[at] && why.call[at] == failedCall[at]) ++at;
    CALL(POSIO_GetLastError, lastResult == RC_USB_OPEN && why.result == RC_USB_OPEN && why.call[at] == failedCall[at]);
    POSIO_ClearLastError();
    CALL(POSIO_ClearLastError, POSIO_GetLastError(&why) == 0 && why.call[0] == '\0');
    // discovery
    static wchar_t path[POSIO_PATH_CHARS];
    static char list[POSIO_HOST_LIST_BYTES];
    int count = -1;
    CALL(isVorqalUsbDev, isVorqalUsbDev(L"\\\\?\\usb#vid_0000&pid_0000#1") == 0);
    const int found = getVorqalUSBPrinter(path);
    CALL(getVorqalUSBPrinter, found == 0 || found == 1);
    CALL(getAllVorqalUSBPrinter, getAllVorqalUSBPrinter(nullptr) == 0);
    CALL(getUSBPrinterByPidVid, getUSBPrinterByPidVid(path, 0x7ab1, 0x7ab2) == 0);
    CALL(getUsbPrinters, getUsbPrinters(nullptr, nullptr) == RC_USB_LIST);
    CALL(EnumPortsWdm, EnumPortsWdm(nullptr) == 0);
    SSerInfo* serial = nullptr;
    const int listed = EnumSerialsFromReg(&serial);
    CALL(EnumSerialsFromReg, listed == 0 || listed == 1);
    ReleaseSSerInfo(serial);
    CALL(ReleaseSSerInfo, true);
    CALL(isCOM, isCOM(L"COM1:") == 1 && isCOM(L"COM1") == 0);
    CALL(isLPT, isLPT(L"lpt2:") == 1);
    CALL(isPhysicalCOM, isPhysicalCOM(L"COM1:", nullptr) == 1);
    DWORD ports = 0;
    PORT_INFO_2W* port_list = enumPrinterPorts(&ports);
    CALL(enumPrinterPorts, port_list != nullptr && ports > 0);
    ReleasePointer(port_list);
    CALL(getSerialPorts, getSerialPorts(nullptr, &count) == RC_COM_LIST);
    CALL(getParallelPorts, getParallelPorts(list, nullptr) == RC_LPT_LIST);
    CALL(enumLocalPrinters, enumLocalPrinters(nullptr, nullptr) == 0);
    CALL(getLocalPrinters, getLocalPrinters(nullptr, nullptr) == RC_DRV_LIST);
    wchar_t* driver_dir = getPrinterDriverDir(0);
    CALL(getPrinterDriverDir, driver_dir != nullptr);
    ReleasePointer(driver_dir);
    // netsearch: nothing here sends a datagram (no local address is given)
    CALL(sendUDPDataSearchPrinter, sendUDPDataSearchPrinter(nullptr, nullptr, nullptr, 0) == 0);
#ifdef _WIN64
    ThreadProc receiver = decorated("_UDPRecvSearchPrinterResult@4");
    CHECK(receiver != nullptr);
    HANDLE receivers[3] = {
        CreateThread(nullptr, 0, run_search_receiver, nullptr, 0, nullptr),
        receiver ? CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(receiver), &g_no_window,
                                0, nullptr)
                 : nullptr,
        CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(UDPRecvSearchPrinterResult),
                     &g_no_window, 0, nullptr)};
    CALL(UDPRecvSearchPrinterResult, receivers[2] != nullptr);
#else
    HANDLE receivers[2] = {
        CreateThread(nullptr, 0, run_search_receiver, nullptr, 0, nullptr),
        CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(_UDPRecvSearchPrinterResult),
                     &g_no_window, 0, nullptr)};
#endif
    CALL(recvUDPSearchResult, receivers[0] != nullptr);  // never returns: it waits for a search socket
    CALL_NAMED("_UDPRecvSearchPrinterResult@4", receivers[1] != nullptr);
    ReleasePrinterParamInfo(nullptr);
    CALL(ReleasePrinterParamInfo, true);
    ReleasePrinterEnetParamInfo(nullptr);
    CALL(ReleasePrinterEnetParamInfo, true);
    unsigned char text[16] = {'h', 'e', 'l', 'l', 'o'};
    CALL(SimpleEncry, SimpleEncry(text, 5) == 7 && !bytes_equal(text, "hello", 5));
    CALL(SimpleDecry, SimpleDecry(text, 7) == 5 && bytes_equal(text, "hello", 5));
    CALL(XorEncryData, XorEncryData(text, 5) == 0 && !bytes_equal(text, "hello", 5));
    CALL(XorDecryData, XorDecryData(text, 5) == 0 && bytes_equal(text, "hello", 5));
    char challenge[9] = {};
    GenRandString(challenge, 8);
    CALL(GenRandString, length(challenge) == 8);
    CreateMonitorScanVQPrinterThread(&monitor);
    CALL(CreateMonitorScanVQPrinterThread, true);
    CALL(sendUDPPacket, sendUDPPacket(nullptr, "127.0.0.1", 9, nullptr) == 0);
    CALL(sendUDPData, sendUDPData(nullptr, "127.0.0.1", 9, "x", -1) == 0);
    CALL(recvUDPPacket, recvUDPPacket(monitor.port, &g_no_window) == 0);
#ifdef _WIN64
    CALL(MonitorUDP, MonitorUDP(&monitor) == 0);
    ThreadProc monitor_proc = decorated("_MonitorUDP@4");
    CALL_NAMED("_MonitorUDP@4", monitor_proc && monitor_proc(&monitor) == 0);
#else
    CALL_NAMED("_MonitorUDP@4", _MonitorUDP(&monitor) == 0);
#endif
    CreateMonitorUDPThread(&monitor);
    CALL(CreateMonitorUDPThread, true);
    static PrinterEnetParamInfo printer;
    for (unsigned i = 0; i < 10; ++i) printer.ipAddr[i] = "127.0.0.1"[i];
    printer.port = g_args.refused;
    static TcpExchangeEntry entry;
    entry.length = -1;
    CALL(sendTcpData, sendTcpData(&printer, 1, &entry) == 0);
    CALL(recvTcpData, g_args.refused == 0 || recvTcpData(&printer, 0, nullptr) == 0);
    static wchar_t wide[260];
    const int local = GetLocalIp(wide);
    CALL(GetLocalIp, local == 0 || local == -1);
    char ip[16] = {};
    getIP(ip);
    CALL(getIP, true);
    const unsigned char mac[6] = {0x00, 0x1a, 0xab, 0xff, 0x01, 0x10};
    wide[0] = 0;
    CALL(exchangeMAC, exchangeMAC(mac, wide) == wide && same(wide, L"00-1a-ab-ff-01-10"));
    wide[0] = 0;
    CALL(unsignedChar2WCHAR_10, same(unsignedChar2WCHAR_10(0x0a, wide), L"0a"));
    CALL(IsMacAddrAllZero, IsMacAddrAllZero(L"000000000000") == 1 && IsMacAddrAllZero(L"000000000001") == 0);
    // portconfig
    DCB* prefs = nullptr;
    CALL(configCOM, configCOM(nullptr, 9600, nullptr, &prefs, 0) == RC_COM_OPEN);
    CALL(setDCB, setDCB(nullptr, nullptr) == 0);
    CALL(initializePort, initializePort(nullptr) == 0);
    CALL(setUserPrefs, setUserPrefs(nullptr) == ERROR_INVALID_PARAMETER);
    CALL(configLPT, configLPT(nullptr, 0, nullptr) == RC_LPT_OPEN);
    unsigned char* block = static_cast<unsigned char*>(AllocSplMem(16));
    CALL(AllocSplMem, block && block[15] == 0);
    CALL(FreeSplMem, FreeSplMem(block) == 1);
    wchar_t* str = AllocSplStr(L"abc");
    CALL(AllocSplStr, same(str, L"abc"));
    CALL(FreeSplStr, FreeSplStr(str) == 1);
    // bitmap
    BITMAP empty = {};
    CALL(toSingleColorData, toSingleColorData(nullptr, &empty, buf) == 0);
    // util
    char narrow[16];
    CALL(wchar2Ansi, (wchar2Ansi(L"abc", narrow), same(narrow, "abc")));
    CALL(wchar2cp936, (wchar2cp936(L"abc", narrow), same(narrow, "abc")));
    CALL(char2wchar936, (char2wchar936("abc", wide), same(wide, L"abc")));
    char* converted = UTF8_To_string("abc");
    CALL(UTF8_To_string, same(converted, "abc"));
    ReleasePointer(converted);
    CALL(ReleasePointer, true);
    wide[0] = 0;
    CALL(unsignedChar2WCHAR, same(unsignedChar2WCHAR(0xab, wide), L"ab"));
    CALL(wchar2UnsigedChar, wchar2UnsigedChar('a') == 10);
    CALL(strIsVisible, strIsVisible("abc") == 1 && strIsVisible(nullptr) == 0);
    CALL(strIsDigit, strIsDigit("123") == 1 && strIsDigit("1a") == 0);
    CALL(strIsRealDigit, strIsRealDigit("-12") == 1 && strIsRealDigit("+1") == 0);
    CALL(wcharIsDigit, wcharIsDigit(L'7') == 1 && wcharIsDigit(L'x') == 0);
    char copied[4] = {'x', 'x', 'x', 0};
    CALL(myStrncpy, myStrncpy(copied, "ab", 2) == copied && same(copied, "abx"));
    CALL(copyDirFiles, copyDirFiles(nullptr, nullptr) == 0);
    CALL(FileIsExist, FileIsExist(nullptr) == 0);
    CALL(GetFileLen, GetFileLen(nullptr) == -1);
    CALL(getRegStr, getRegStr(nullptr, nullptr, wide) == 0);
    CALL(setRegStr, setRegStr(nullptr, nullptr, nullptr) == 0);
    CALL(getOsName, getOsName(wide) == 1 && wide[0] != 0);
    SYSTEM_INFO si = {};
    SafeGetNativeSystemInfo(&si);
    CALL(SafeGetNativeSystemInfo, si.dwNumberOfProcessors > 0);
    CALL(GetSystemBits, GetSystemBits() == 32 || GetSystemBits() == 64);
    CALL(getEnvironment, same(getEnvironment(0), L"Windows NT x86"));
    CALL(isChineseOs, isChineseOs() == 0 || isChineseOs() == 1);
    CALL(_SetPrivilege, _SetPrivilege(nullptr, L"NoSuchPrivilegeName", 1) == 0);
    closesocket(held);
    end("exports");
}

}  // namespace

// Outside the unnamed namespace, so that the start code of the MSVC-mode build can call it from
// another file. The output handle must be set before anything prints, and the arguments read
// before the cases that test them. The number after "done" counts failed checks, not failed cases,
// while the exit code is just 1 or 0.
int run_host() {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    parse_args();
    case_layout();
    case_factory();
    case_members();
    case_net();
    case_com();
    case_usb();
    case_bitmap();
    case_arrays();
    case_exports();
    say("done %d\n", g_failures);
    return g_failures ? 1 : 0;
}

#ifdef POSIO_GCC_VTABLE
int main() { return run_host(); }
#endif
