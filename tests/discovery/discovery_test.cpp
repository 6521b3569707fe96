// Discovery under Wine with real sources: device interfaces that the test
// registers, a serial-port key of the test's own, the spooler's ports and
// CUPS queues made for this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "discovery/seams.h"
#include "fake_devices.h"
#include "harness_env.h"
#include "helpers.h"
#include "posio/discovery.h"
#include "posio/util.h"

namespace {

using fixtures::FakeInterface;
using fixtures::narrow;

// A host list buffer of POSIO_HOST_LIST_BYTES and guard bytes after it,
// all filled with a byte that no name holds: in a zero-filled buffer a
// terminator too few or too many would not show.
struct ListBuffer {
    static constexpr char kFill = '\x7F';
    // The 64 bytes past the list size are owned memory, so a short overrun lands there and shows
    // in guard_intact instead of damaging the heap. The parentheses matter: braces would select
    // the vector's initializer-list constructor and take both arguments as elements.
    std::vector<char> bytes = std::vector<char>(POSIO_HOST_LIST_BYTES + 64, kFill);
    char* data() { return bytes.data(); }
    bool guard_intact() const {
        return std::all_of(bytes.begin() + POSIO_HOST_LIST_BYTES, bytes.end(), [](char c) { return c == kFill; });
    }
    // Covers the list and the guard, so even a lone NUL written for an empty list makes this
    // false.
    bool untouched() const {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == kFill; });
    }
    // The count names at the start of the list, each ended by one NUL; the
    // byte after the last NUL must not have been written. A name without
    // its NUL, or a written byte after the list, shows as a name of its own.
    std::vector<std::string> names(int count) const {
        // For "COM3:", NUL, "COM1:", NUL and a count of 2, the first NUL is at 5, the second name
        // starts at 6 and ends at 11, and byte 12 must still be the fill.
        std::vector<std::string> out;
        size_t at = 0;
        for (int i = 0; i < count; ++i) {
            // The search stops at the list size, not at the end of the vector, so a name that runs
            // into the guard counts as unterminated.
            const auto end = std::find(bytes.begin() + at, bytes.begin() + POSIO_HOST_LIST_BYTES, '\0');
            if (end == bytes.begin() + POSIO_HOST_LIST_BYTES) {
                out.push_back("<no terminator>");
                return out;
            }
            out.emplace_back(bytes.begin() + at, end);
            at = static_cast<size_t>(end - bytes.begin()) + 1;
        }
        // With a count of 0 this checks byte 0. The bound covers a list that fills its space
        // exactly, where the next byte belongs to the guard and is left to guard_intact.
        if (at < POSIO_HOST_LIST_BYTES && bytes[at] != kFill) out.push_back("<written after the list>");
        return out;
    }
};

// The paths of the present interfaces of a class in the order the
// device-setup interface walks them, read from it directly.
std::vector<std::wstring> walk(const GUID& iface) {
    std::vector<std::wstring> paths;
    // DIGCF_PRESENT leaves out interfaces that are registered but not active, which is why
    // FakeInterface sets the "Linked" value of its devices.
    HDEVINFO set = SetupDiGetClassDevsW(&iface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    // There is no count to ask for: the loop ends when the enumeration fails for an index past the
    // last interface.
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &iface, i, &data)) break;
        DWORD required = 0;
        // This call passes no buffer, so it is expected to fail; it is made for the size in bytes
        // that it stores in required.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        std::vector<char> buf(required + 2);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
        // cbSize is the size of the fixed structure, not of the buffer behind it; the call refuses
        // any other value.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
            paths.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Of the walk, the paths that are among mine, in walk order.
std::vector<std::wstring> in_walk_order(const GUID& iface, const std::vector<std::wstring>& mine) {
    // The system may have interfaces of its own in the walk, so those are filtered out. A path of
    // mine that the walk lacks is dropped silently, so callers check the size of the result.
    std::vector<std::wstring> out;
    for (const std::wstring& p : walk(iface))
        if (std::find(mine.begin(), mine.end(), p) != mine.end()) out.push_back(p);
    return out;
}

std::vector<std::string> narrowed(const std::vector<std::wstring>& w) {
    std::vector<std::string> out;
    for (const std::wstring& s : w) out.push_back(narrow(s));
    return out;
}

// The tag stands before the serial, as in USB\VID_2D84&PID_5801\POSIO1234_A for process 1234. It
// keeps the instance apart from other programs' devices and lets remove_leftovers recognise it
// after a crash.
std::wstring usb(const wchar_t* ids, const wchar_t* serial) {
    return std::wstring(L"USB\\") + ids + L"\\" + fixtures::unique_tag() + serial;
}

}  // namespace

// ---- USB -------------------------------------------------------------------

TEST(UsbDiscovery, ListsTheSupportedDevicesOnly) {
    // Two supported models with paths of different lengths, and a vendor of
    // one entry with the product of another, which no entry pairs.
    FakeInterface a(fixtures::kUsbDeviceInterface, usb(L"VID_2D84&PID_5801", L"A"));
    FakeInterface b(fixtures::kUsbDeviceInterface, usb(L"VID_1A7E&PID_0202", L"LONGER_SERIAL_B"));
    FakeInterface cross(fixtures::kUsbDeviceInterface, usb(L"VID_1A7E&PID_5801", L"X"));
    ASSERT_TRUE(a.ok() && b.ok() && cross.ok());
    EXPECT_EQ(isVorqalUsbDev(a.path().c_str()), 1);  // lower case as the system gives it
    // Vendor and product must match as a pair; both halves of this path occur in supported models,
    // but not together.
    EXPECT_EQ(isVorqalUsbDev(cross.path().c_str()), 0);

    // In the order the device-setup interface walks them.
    const std::vector<std::wstring> want = in_walk_order(fixtures::kUsbDeviceInterface, {a.path(), b.path()});
    ASSERT_EQ(want.size(), 2u);
    std::vector<wchar_t> paths(POSIO_USB_PATH_LIST_CHARS, L'\xFFFF');
    ASSERT_EQ(getAllVorqalUSBPrinter(paths.data()), 2);
    const std::wstring first(paths.data());
    // The second path starts one past the first one's NUL. The differing lengths of the two paths
    // would expose a list laid out in slots of fixed size.
    const std::wstring second(paths.data() + first.size() + 1);
    EXPECT_EQ((std::vector<std::wstring>{first, second}), want);
    EXPECT_EQ(paths[first.size() + 1 + second.size() + 1], L'\xFFFF');  // nothing after the last

    ListBuffer list;
    // No list can have -7 names, so a count that was not stored can be told from a stored 0.
    int count = -7;
    ASSERT_EQ(getUsbPrinters(list.data(), &count), RC_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list.names(count), narrowed(want));
    EXPECT_TRUE(list.guard_intact());

    // The first-match search looks at printer-class interfaces only.
    wchar_t path[POSIO_PATH_CHARS];
    // A fill that is no path character shows below that a search without a match writes nothing,
    // not even an empty string.
    std::fill(std::begin(path), std::end(path), L'\x7777');
    EXPECT_EQ(getVorqalUSBPrinter(path), 0);
    EXPECT_EQ(path[0], L'\x7777');
}

TEST(UsbDiscovery, MorePathsThanTheListsHoldStopAtTheirCapacity) {
    // 20 supported devices with paths of 152 characters: 16 of them and
    // their terminators take 2448 of the 2600 characters, and the 152 left
    // are one too few for the 17th, which must not be written.
    constexpr size_t kPath = 152;
    // The length of the path without its padding. The tag grows with the process ID, so the
    // padding is computed: 26 for the prefix, 10 for a tag such as POSIO1234_, 39 for the GUID
    // part and 4 for the number make 79, which leaves 73 characters of padding.
    const size_t fixed = std::wstring(L"\\\\?\\usb#vid_2d84&pid_8001#").size() + fixtures::unique_tag().size() +
                         std::wstring(L"#{a5dcbf10-6530-11d2-901f-00c04fb951ed}").size() + 4;  // 4: "_nn_"
    std::vector<std::unique_ptr<FakeInterface>> many;
    std::vector<std::wstring> mine;
    for (int i = 0; i < 20; ++i) {
        wchar_t serial[8];
        wsprintfW(serial, L"_%02d_", i);
        // Held by pointer so that growth of the vector moves no FakeInterface. A device is
        // unregistered by its destructor, so all of them must live until the lists have been read.
        many.push_back(std::make_unique<FakeInterface>(
            fixtures::kUsbDeviceInterface, usb(L"VID_2D84&PID_8001", (serial + std::wstring(kPath - fixed, L'S')).c_str())));
        ASSERT_TRUE(many.back()->ok());
        // The capacity figures below hold only if the path really came out at 152 characters, so
        // the sum above is checked against the system's own path.
        ASSERT_EQ(many.back()->path().size(), kPath);
        mine.push_back(many.back()->path());
    }
    const size_t fit = POSIO_USB_PATH_LIST_CHARS / (kPath + 1);
    ASSERT_EQ(fit, 16u);
    // 2600 - 16 * 153 = 152: room for the characters of one more path but not for its NUL. A
    // capacity check that forgot the terminator would let the 17th in.
    ASSERT_EQ(POSIO_USB_PATH_LIST_CHARS - fit * (kPath + 1), kPath);
    std::vector<std::wstring> want = in_walk_order(fixtures::kUsbDeviceInterface, mine);
    ASSERT_EQ(want.size(), mine.size());
    // The expected paths are the first 16 of the walk, whatever order the devices were created in.
    want.resize(fit);

    std::vector<wchar_t> paths(POSIO_USB_PATH_LIST_CHARS + 64, L'\xFFFF');
    EXPECT_EQ(getAllVorqalUSBPrinter(paths.data()), static_cast<int>(fit));
    std::vector<std::wstring> got;
    // The step runs after emplace_back, so got is not empty when back() is read. It adds 1 for the
    // NUL between paths.
    for (size_t at = 0; got.size() < fit; at += got.back().size() + 1) got.emplace_back(paths.data() + at);
    EXPECT_EQ(got, want);
    // The NUL of the 16th path is at index 2447, so everything from 2448 on, the 64 extra
    // characters included, must be unwritten.
    EXPECT_TRUE(std::all_of(paths.begin() + fit * (kPath + 1), paths.end(), [](wchar_t c) { return c == L'\xFFFF'; }));

    ListBuffer list;
    int count = -7;
    ASSERT_EQ(getUsbPrinters(list.data(), &count), RC_OK);
    EXPECT_EQ(count, static_cast<int>(fit));
    EXPECT_EQ(list.names(count), narrowed(want));
    // The paths are plain ASCII, one byte for a character, so the byte list ends at the same
    // offset as the wide one.
    EXPECT_TRUE(std::all_of(list.bytes.begin() + fit * (kPath + 1), list.bytes.end(),
                            [](char c) { return c == ListBuffer::kFill; }));
}

TEST(UsbDiscovery, WithNoSupportedDeviceListsNothingAndTouchesNothing) {
    // An interface of the right class with an unsupported ID, so that the walk has something to
    // reject.
    FakeInterface other(fixtures::kUsbDeviceInterface, usb(L"VID_7E57&PID_0001", L"N"));
    ListBuffer list;
    int count = -7;
    // An empty USB list is reported as an error and stores no count, unlike getSerialPorts, which
    // gives RC_OK and a count of 0.
    EXPECT_EQ(getUsbPrinters(list.data(), &count), RC_USB_LIST);
    EXPECT_EQ(count, -7);
    EXPECT_TRUE(list.untouched());
}

TEST(UsbDiscovery, FirstSupportedPrinter) {
    // Both devices are registered under the printer class, the one this search walks; the first
    // test shows that it passes over the plain USB device class.
    FakeInterface plain(fixtures::kUsbPrintInterface, usb(L"VID_7E57&PID_0001", L"P"));
    FakeInterface model(fixtures::kUsbPrintInterface, usb(L"VID_3B1C&PID_8001", L"M"));
    ASSERT_TRUE(plain.ok() && model.ok());
    wchar_t path[POSIO_PATH_CHARS];
    std::fill(std::begin(path), std::end(path), L'\x7777');
    ASSERT_EQ(getVorqalUSBPrinter(path), 1);
    EXPECT_EQ(std::wstring(path), model.path());
}

TEST(UsbDiscovery, ByIdsFormsTheIdStrings) {
    FakeInterface p1(fixtures::kUsbDeviceInterface, usb(L"VID_ABCD&PID_0001", L"1"));
    FakeInterface p5(fixtures::kUsbDeviceInterface, usb(L"VID_ABCE&PID_12345", L"5"));
    FakeInterface vf(fixtures::kUsbDeviceInterface, usb(L"VID_FFFFFFFF&PID_0002", L"F"));
    ASSERT_TRUE(p1.ok() && p5.ok() && vf.ok());
    const struct {
        // The product comes before the vendor here, as in the parameters of getUSBPrinterByPidVid,
        // and the reverse of their order in the instance ID.
        int pid, vid;
        const FakeInterface* expected;
    } cases[] = {
        {1, 0xABCD, &p1},        // PID_0001
        {0x12345, 0xABCE, &p5},  // five digits
        {2, -1, &vf},            // VID_FFFFFFFF
        {0x10, 0xABCD, nullptr},
        {1, 0xFFFF, nullptr},
    };
    // The IDs are matched as hexadecimal text padded to at least four digits and not cut to four.
    // The last two cases each change one half of the first device's pair, and neither may match.
    for (const auto& c : cases) {
        wchar_t path[POSIO_PATH_CHARS];
        std::fill(std::begin(path), std::end(path), L'\x7777');
        EXPECT_EQ(getUSBPrinterByPidVid(path, c.pid, c.vid), c.expected ? 1 : 0) << c.pid << " " << c.vid;
        if (c.expected)
            EXPECT_EQ(std::wstring(path), c.expected->path());
        else
            EXPECT_EQ(path[0], L'\x7777');
    }
}

// ---- serial ports ------------------------------------------------------------

namespace {

// Wine serves no enumerator name; this reader gives the one Windows would,
// the first part of the device's instance ID.
bool enumerator_from_instance(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf, DWORD bytes) {
    wchar_t id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, dev, id, 512, nullptr)) return false;
    std::wstring e(id);
    // USB\VID_2D84&PID_5801\... gives USB and ZSER\PNP0501\... gives ZSER. Without a backslash
    // find returns npos and the whole ID is kept.
    e = e.substr(0, e.find(L'\\'));
    // The size is in bytes and must include the terminator: USB needs 8. A name that does not fit
    // fails instead of being cut.
    if ((e.size() + 1) * sizeof(wchar_t) > bytes) return false;
    memcpy(buf, e.c_str(), (e.size() + 1) * sizeof(wchar_t));
    return true;
}

struct EnumeratorSeam {
    // Members are initialised before the constructor body runs, so this takes the seams as they
    // were before enumeratorName is replaced.
    posio::DiscoverySeamsOverride restore{posio::discovery_seams()};
    EnumeratorSeam() { posio::discovery_seams().enumeratorName = enumerator_from_instance; }
};

// The pointers are borrowed from the list, so they must not be used after ReleaseSSerInfo(head). A
// null head gives an empty vector.
std::vector<SSerInfo*> records(SSerInfo* head) {
    std::vector<SSerInfo*> v;
    for (; head; head = head->pNext) v.push_back(head);
    return v;
}

}  // namespace

TEST(SerialPorts, DeviceInterfacesGiveRecordsInWalkOrder) {
    EnumeratorSeam seam;
    // The walk goes in the order of the interface keys: usb# before zser#.
    FakeInterface com3(fixtures::kComPortInterface, usb(L"VID_2D84&PID_5801", L"S"),
                       L"USB Serial Device (COM3)", L"USB Serial Device");
    // The made-up enumerator ZSER sorts after USB and is not USB, so this port comes second and
    // has bUsb 0.
    FakeInterface com1(fixtures::kComPortInterface, L"ZSER\\PNP0501\\" + fixtures::unique_tag() + L"A",
                       L"Communications Port (COM1)", L"Communications Port");
    // This and the next two interfaces lack a description, a friendly name and a COM number in the
    // friendly name. None of them may give a record, so two of the five remain.
    FakeInterface noDesc(fixtures::kComPortInterface, L"ZSER\\PNP0501\\" + fixtures::unique_tag() + L"B",
                         L"Port without description (COM5)", nullptr);
    FakeInterface noName(fixtures::kComPortInterface, L"ZSER\\PNP0501\\" + fixtures::unique_tag() + L"C",
                         nullptr, L"Port without friendly name");
    FakeInterface modem(fixtures::kComPortInterface, L"ZSER\\PNP0501\\" + fixtures::unique_tag() + L"D",
                        L"Modem", L"Modem");
    ASSERT_TRUE(com3.ok() && com1.ok() && noDesc.ok() && noName.ok() && modem.ok());

    // Starting from an invalid pointer shows that the function sets the head itself; if it read or
    // kept the old value, the walk in records would fail.
    SSerInfo* head = reinterpret_cast<SSerInfo*>(1);
    ASSERT_EQ(EnumPortsWdm(&head), 1);
    const auto r = records(head);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(std::wstring(r[0]->szPortName), L"COM3");
    EXPECT_EQ(std::wstring(r[0]->szDevicePath), com3.path());
    EXPECT_EQ(std::wstring(r[0]->szFriendlyName), L"USB Serial Device (COM3)");
    EXPECT_EQ(std::wstring(r[0]->szDeviceDesc), L"USB Serial Device");
    EXPECT_EQ(r[0]->bUsb, 1);
    EXPECT_EQ(std::wstring(r[1]->szPortName), L"COM1");
    EXPECT_EQ(r[1]->bUsb, 0);
    EXPECT_EQ(r[1]->pNext, nullptr);

    EXPECT_EQ(isPhysicalCOM(L"COM3:", head), 1);
    // The record's name is searched for inside the port name, so the colon does no harm, but COM1
    // also matches COM10:.
    EXPECT_EQ(isPhysicalCOM(L"COM10:", head), 1);  // holds COM1
    EXPECT_EQ(isPhysicalCOM(L"COM7:", head), 0);
    EXPECT_EQ(isPhysicalCOM(L"LPT1:", head), 0);
    ReleaseSSerInfo(head);

    ListBuffer list;
    int count = -7;
    ASSERT_EQ(getSerialPorts(list.data(), &count), RC_OK);
    EXPECT_EQ(count, 2);
    // The length is explicit because the text holds NULs: two names of 5 characters with their
    // NULs make 12 bytes, and the 13th is still the fill. The list adds the colon that szPortName
    // does not have here.
    EXPECT_EQ(std::string(list.data(), 13), std::string("COM3:\0COM1:\0\x7F", 13));
    EXPECT_TRUE(list.guard_intact());
}

TEST(SerialPorts, ALongDevicePathDropsNoPort) {
    // A path of more than 128 characters, as some virtual and Bluetooth
    // ports have, still gives its record.
    const std::wstring instance = L"ZSER\\" + std::wstring(110, L'L') + L"\\" + fixtures::unique_tag();
    FakeInterface longPath(fixtures::kComPortInterface, instance, L"Virtual Port (COM9)", L"Virtual Port");
    ASSERT_TRUE(longPath.ok());
    // Makes sure that the case is really tested: the prefix, enumerator, 110 letters, separator
    // and GUID part already give 4 + 5 + 110 + 1 + 39 = 159 characters before the tag.
    ASSERT_GT(longPath.path().size(), 128u);
    SSerInfo* head = nullptr;
    ASSERT_EQ(EnumPortsWdm(&head), 1);
    const auto r = records(head);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::wstring(r[0]->szDevicePath), longPath.path());
    EXPECT_EQ(std::wstring(r[0]->szPortName), L"COM9");
    ReleaseSSerInfo(head);
}

TEST(SerialPorts, WithNoInterfaceTheListIsEmpty) {
    SSerInfo* head = reinterpret_cast<SSerInfo*>(1);
    // Finding no port counts as success: the result is 1 and the head must be set to null.
    ASSERT_EQ(EnumPortsWdm(&head), 1);
    EXPECT_EQ(head, nullptr);
    ListBuffer list;
    int count = -7;
    ASSERT_EQ(getSerialPorts(list.data(), &count), RC_OK);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(list.untouched());
    // Releasing an empty list must be harmless, since callers pass on whatever head they were
    // given.
    ReleaseSSerInfo(nullptr);
}

namespace {

// HKEY_LOCAL_MACHINE of this process redirected to a key of the test's own,
// so that the serial-port key can hold the test's values without touching
// the prefix that other programs share.
class OwnLocalMachine {
public:
    OwnLocalMachine() {
        root_ = L"Software\\posio_test_" + fixtures::unique_tag();
        RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        RegCreateKeyExW(key_, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &serial_, nullptr);
        // From here on this whole process sees key_ as HKEY_LOCAL_MACHINE. A FakeInterface made
        // meanwhile would put its "Linked" value under this key, so the two must not be alive
        // together.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
    }
    ~OwnLocalMachine() {
        // The redirection ends first, while key_ is still open. Both handles are then closed
        // before the tree that holds them is deleted.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(serial_);
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    }
    void value(const wchar_t* name, const std::wstring& data) {
        // The registry takes the size in bytes, terminator included: COM1 is stored as 10 bytes.
        RegSetValueExW(serial_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }

private:
    std::wstring root_;
    HKEY key_ = nullptr;
    HKEY serial_ = nullptr;
};

}  // namespace

TEST(SerialPorts, RegistryValuesWithComGiveNamesWithAColon) {
    OwnLocalMachine hklm;
    hklm.value(L"\\Device\\Serial0", L"COM1");
    hklm.value(L"\\Device\\Other", L"XYZ");
    SSerInfo* head = reinterpret_cast<SSerInfo*>(1);
    ASSERT_EQ(EnumSerialsFromReg(&head), 1);
    const auto r = records(head);
    ASSERT_EQ(r.size(), 1u);
    // Here the record itself carries the colon, whereas EnumPortsWdm gives COM1 without one; code
    // that takes records from both must expect either form.
    EXPECT_EQ(std::wstring(r[0]->szPortName), L"COM1:");
    // The serial-port key holds nothing but names, so the remaining fields stay empty and bUsb
    // stays 0.
    EXPECT_EQ(r[0]->szDevicePath[0], L'\0');
    EXPECT_EQ(r[0]->szFriendlyName[0], L'\0');
    EXPECT_EQ(r[0]->bUsb, 0);
    ReleaseSSerInfo(head);
}

TEST(SerialPorts, AValueThatCannotBeReadEndsTheRegistryListWithZero) {
    OwnLocalMachine hklm;
    hklm.value(L"\\Device\\Serial0", L"COM1");
    // The registry lists values by name: Serial0, Serial1, Serial2.
    hklm.value(L"\\Device\\Serial1", L"COM" + std::wstring(300, L'9'));  // more than 520 bytes
    hklm.value(L"\\Device\\Serial2", L"COM2");
    SSerInfo* head = nullptr;
    // The second value takes (303 + 1) * 2 = 608 bytes. The listing stops there with 0, COM2 is
    // not reached, and the record made before it stays in the list, so the caller must release the
    // list even after a failure.
    EXPECT_EQ(EnumSerialsFromReg(&head), 0);
    const auto r = records(head);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::wstring(r[0]->szPortName), L"COM1:");
    ReleaseSSerInfo(head);
}

TEST(PortNames, ComLptAndPhysicalTests) {
    const struct {
        const wchar_t* name;
        int com, lpt;
    } cases[] = {
        {L"COM1:", 1, 0}, {L"com3:", 1, 0}, {L"COM1", 0, 0}, {L"COMX:", 1, 0},
        {L"COM:", 1, 0},  {L"", 0, 0},      {L"LPT1:", 0, 1}, {L"LPT1", 0, 0},
    };
    // The test is the prefix in either case and a colon at the end, with nothing asked of what
    // lies between: COMX: and COM: pass, COM1 without its colon does not.
    for (const auto& c : cases) {
        EXPECT_EQ(isCOM(c.name), c.com) << c.name;
        EXPECT_EQ(isLPT(c.name), c.lpt) << c.name;
    }
    // Zeroing leaves pNext null, which makes this a complete list of one record. It lives on the
    // stack, so it must not go to ReleaseSSerInfo.
    SSerInfo com1 = {};
    wcscpy(com1.szPortName, L"COM1");
    // Without a list to compare with, a COM name counts as physical. An LPT name is refused even
    // when there is one.
    EXPECT_EQ(isPhysicalCOM(L"COM3:", nullptr), 1);
    EXPECT_EQ(isPhysicalCOM(L"LPT1:", &com1), 0);
    EXPECT_EQ(isPhysicalCOM(L"COM10:", &com1), 1);
    EXPECT_EQ(isPhysicalCOM(L"COM2:", &com1), 0);
}

// ---- parallel ports ------------------------------------------------------------

TEST(ParallelPorts, ListsOnlyTheSpoolersLptPorts) {
    // The spooler's ports, read from it directly.
    DWORD needed = 0, n = 0;
    // Called without a buffer to learn the size needed; the second call fills the block.
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &n);
    std::vector<BYTE> block(needed);
    ASSERT_TRUE(EnumPortsW(nullptr, 2, block.data(), needed, &needed, &n));
    // The names are pointers into block, so block must outlive ports, which is read again at the
    // end of the test.
    const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(block.data());
    std::vector<std::string> lpt;
    bool others = false;
    for (DWORD i = 0; i < n; ++i) {
        const std::wstring name = ports[i].pPortName;
        if (name.size() >= 4 && _wcsnicmp(name.c_str(), L"LPT", 3) == 0 && name.back() == L':')
            lpt.push_back(narrow(name));
        else
            others = true;
    }
    // If the spooler had LPT ports alone, a list function that filtered nothing would pass as
    // well.
    ASSERT_TRUE(others) << "the spooler should also list COM and FILE ports";
    ASSERT_FALSE(lpt.empty());

    ListBuffer list;
    int count = -7;
    ASSERT_EQ(getParallelPorts(list.data(), &count), RC_OK);
    EXPECT_EQ(count, static_cast<int>(lpt.size()));
    EXPECT_EQ(list.names(count), lpt);
    EXPECT_TRUE(list.guard_intact());

    // The library's own port list holds the same ports.
    DWORD libN = 0;
    // The caller owns the returned block and frees it with ReleasePointer.
    PORT_INFO_2W* libPorts = enumPrinterPorts(&libN);
    ASSERT_NE(libPorts, nullptr);
    EXPECT_EQ(libN, n);
    // Both bounds are needed, because EXPECT_EQ goes on after a mismatch and the shorter array
    // must not be overrun.
    for (DWORD i = 0; i < libN && i < n; ++i)
        EXPECT_EQ(std::wstring(libPorts[i].pPortName), std::wstring(ports[i].pPortName));
    ReleasePointer(libPorts);
}

// Each list function refuses a missing buffer or count with its own code
// and stores no count.
TEST(HostLists, MissingBufferOrCountGiveEachListsCode) {
    using ListFn = int (*)(char*, int*);
    const struct {
        const char* what;
        ListFn fn;
        int code;
    } cases[] = {
        {"getSerialPorts", getSerialPorts, RC_COM_LIST},
        {"getParallelPorts", getParallelPorts, RC_LPT_LIST},
        {"getUsbPrinters", getUsbPrinters, RC_USB_LIST},
        {"getLocalPrinters", getLocalPrinters, RC_DRV_LIST},
    };
    for (const auto& c : cases) {
        ListBuffer list;
        int count = -7;
        EXPECT_EQ(c.fn(nullptr, &count), c.code) << c.what;
        EXPECT_EQ(count, -7) << c.what;
        EXPECT_EQ(c.fn(list.data(), nullptr), c.code) << c.what;
        // The missing count must be noticed before any name is written, or the buffer would hold a
        // list whose length the caller does not know.
        EXPECT_TRUE(list.untouched()) << c.what;
    }
}

// ---- local printers ------------------------------------------------------------

namespace {

// A missing file gives an empty vector, not an error, and the caller decides whether to skip or to
// fail.
std::vector<std::string> own_queues() {
    std::vector<std::string> names;
    std::ifstream in(fixtures::unix_to_wine_path(POSIO_QUEUE_FILE).c_str());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) names.push_back(line);
    return names;
}

std::string utf8_to_cp936(const std::string& s) {
    wchar_t w[512];
    // A length of -1 converts the terminator too, so n includes it and out ends in a NUL. Code
    // page 936 takes at most two bytes for a character, so 1024 bytes hold any 512 characters.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w, 512);
    char out[1024];
    WideCharToMultiByte(936, 0, w, n, out, sizeof out, nullptr, nullptr);
    return out;
}

BOOL WINAPI no_printers(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD needed, LPDWORD returned) {
    *needed = 0;
    *returned = 0;
    // Success with a size of 0 is how the spooler answers when it has no printers; a last error
    // left from an earlier call could be taken for a failure.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

TEST(LocalPrinters, ListsTheQueuesInSpoolerOrderInCodePage936) {
    const auto queues = own_queues();
    // Two queues are needed below. Under the harness their absence is a failure, while a run by
    // hand is merely skipped.
    if (queues.size() != 2) {
        if (!fixtures::harness_env("POSIO_HARNESS").empty()) FAIL() << "queues.sh did not run";
        GTEST_SKIP() << "no queues of this test: run under ctest";
    }
    // The spooler's printers, read from it directly.
    wchar_t server[1] = {L'\0'};
    DWORD needed = 0, n = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, server, 2, nullptr, 0, &needed, &n);
    std::vector<BYTE> block(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, server, 2, block.data(), needed,
                              &needed, &n));
    const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
    std::vector<std::string> spooler;
    for (DWORD i = 0; i < n; ++i) {
        char b[600];
        WideCharToMultiByte(936, 0, printers[i].pPrinterName, -1, b, sizeof b, nullptr, nullptr);
        spooler.push_back(b);
    }

    ListBuffer list;
    int count = -7;
    ASSERT_EQ(getLocalPrinters(list.data(), &count), RC_OK);
    // Compared by position, so the order counts as well as the names.
    EXPECT_EQ(list.names(count), spooler);
    EXPECT_EQ(count, static_cast<int>(spooler.size()));
    // The queue with the Chinese name, as its code page 936 bytes: two for
    // each Chinese character.
    const std::string chinese = utf8_to_cp936(queues[1]);
    // Checks the helper's own conversion before its result serves as the expected value: the name
    // must end in two characters of two bytes each.
    ASSERT_EQ(chinese.substr(chinese.size() - 4), "\xB4\xF2\xD3\xA1");
    for (const auto& q : {utf8_to_cp936(queues[0]), chinese})
        EXPECT_NE(std::find(spooler.begin(), spooler.end(), q), spooler.end()) << q;
    EXPECT_TRUE(list.guard_intact());
}

TEST(LocalPrinters, WithNoPrinterGives1280AndLeavesCountAlone) {
    posio::DiscoverySeamsOverride restore{posio::discovery_seams()};
    // The seam is replaced after restore was initialised from the old seams, so the fake does not
    // end up as the state kept there.
    posio::discovery_seams().enumPrinters = no_printers;
    ListBuffer list;
    int count = -7;
    EXPECT_EQ(getLocalPrinters(list.data(), &count), RC_DRV_LIST);
    EXPECT_EQ(count, -7);
    // The invalid pointer and the 99 are markers: with no printers the call gives 0 and must leave
    // the count as it was.
    PRINTER_INFO_2W* printers = reinterpret_cast<PRINTER_INFO_2W*>(1);
    DWORD n = 99;
    EXPECT_EQ(enumLocalPrinters(&printers, &n), 0);
    EXPECT_EQ(n, 99u);
}

TEST(LocalPrinters, DriverDirectoryForEachEnvironment) {
    wchar_t* x86 = getPrinterDriverDir(0);
    ASSERT_NE(x86, nullptr);
    // Copied before the release, because the returned buffer is gone after ReleasePointer.
    const std::wstring dir86 = x86;
    ReleasePointer(x86);
    EXPECT_EQ(dir86.substr(dir86.size() - 6), L"w32x86") << narrow(dir86);
    // Any value other than 0 selects the 64-bit directory, so 7 is tried besides 1.
    for (int is64 : {1, 7}) {
        wchar_t* x64 = getPrinterDriverDir(is64);
        ASSERT_NE(x64, nullptr) << is64;
        const std::wstring dir64 = x64;
        ReleasePointer(x64);
        EXPECT_EQ(dir64.substr(dir64.size() - 3), L"x64") << narrow(dir64);
    }
}
