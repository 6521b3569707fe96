// BitmapHelper and toSingleColorData under Wine: files written by this test
// and by other programs, the real message boxes (found, read and closed by a
// watcher thread), GDI bitmaps from CreateBitmap and CreateDIBSection, and
// GDI itself reading the files the class writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bands.h"
#include "bitmap/bmp_format.h"
#include "bitmap/raster.h"
#include "bitmap/shared_buffer.h"
#include "harness_env.h"
#include "posio/bitmap.h"

namespace bmp = posio::bmp;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ---- message boxes --------------------------------------------------------

// The message boxes appear on a desktop of this program's own: a Wine
// virtual desktop (sized in the registry, so Wine draws it as one window),
// whose desktop process this program starts with its own DISPLAY. Two
// things of the shared default desktop then no longer matter: a desktop
// process that another Wine program started without DISPLAY (a fixture's
// "wine reg" call) and that parallel tests keep alive, whose windows all
// fail; and the missing window manager, for which Wine waits 2 s after each
// closed window. Set up before the first window of the process.
const wchar_t kDesktopName[] = L"posio_bitmap_test";

// The lambda runs during static initialisation, on the thread that later runs the tests, so the
// desktop is set before main and before any test can open a window. SetThreadDesktop fails for a
// thread that already owns windows. The result is null when the desktop could not be created;
// NEED_DESKTOP turns that into a test failure. The handle stays open because each watcher thread
// attaches to it.
const HDESK kDesktop = [] {
    HKEY k;
    // A failure here is ignored: the entry only gives the size of the desktop, and creating the
    // desktop below does not depend on its result.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &k, nullptr) == 0) {
        const wchar_t size[] = L"800x600";
        // The length counts bytes and includes the terminating null, as REG_SZ data should: 8 wide
        // characters of 2 bytes give 16.
        RegSetValueExW(k, kDesktopName, 0, REG_SZ, reinterpret_cast<const BYTE*>(size), sizeof size);
        RegCloseKey(k);
    }
    HDESK desk = CreateDesktopW(kDesktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desk) SetThreadDesktop(desk);
    return desk;
}();

// Closes the "ERROR" message boxes of this process while it lives, keeping
// their texts. LoadFile and SaveFile return only once their box is closed,
// so every box of a call has been seen when the call returns.
class BoxWatcher {
public:
    // Polling starts at once, so a watcher has to be constructed before the call whose boxes it
    // closes.
    BoxWatcher() : thread_([this] { run(); }) {}
    // Covers the path where stop() was not called, for example when the watched call throws:
    // destroying a std::thread that is still joinable would end the process.
    ~BoxWatcher() { stop(); }
    // Sets the flag, waits for the thread and only then reads texts_, which is why texts_ needs no
    // lock. A second call, such as the one from the destructor, finds nothing to join and just
    // copies the list again.
    std::vector<std::wstring> stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return texts_;
    }

private:
    // Callback for EnumWindows: arg is the address of the HWND in run(). TRUE goes on to the next
    // top-level window; FALSE ends the enumeration with that HWND filled in. If no window matches,
    // it keeps the null it was given.
    static BOOL CALLBACK find_box(HWND w, LPARAM arg) {
        wchar_t cls[16] = {}, caption[16] = {};
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // The desktop has a fixed name, so test processes running side by side share it. Without
        // the process check one of them would close, and record, the boxes of another.
        if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
        GetClassNameW(w, cls, 16);
        GetWindowTextW(w, caption, 16);
        // "#32770" is the window class of system dialogs, which message boxes are. A caption
        // longer than the buffer is cut to 15 characters and so still differs from "ERROR".
        if (wcscmp(cls, L"#32770") != 0 || wcscmp(caption, L"ERROR") != 0) return TRUE;
        *reinterpret_cast<HWND*>(arg) = w;
        return FALSE;
    }
    void run() {
        // A desktop is set per thread, and EnumWindows lists the windows of the calling thread's
        // desktop. Without this the watcher could look at a different desktop from the one the
        // boxes appear on, and the watched call would wait for ever.
        if (kDesktop) SetThreadDesktop(kDesktop);
        // done_ is read only between passes, so a box that has been found is recorded and
        // dismissed before the thread ends.
        while (!done_) {
            HWND box = nullptr;
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
            if (box) {
                std::wstring text;
                // A message box can hold more than one Static child, one for an icon and one for
                // the text. The walk visits them all and keeps the last text that is not empty, so
                // an icon without text does not replace the message.
                for (HWND c = FindWindowExW(box, nullptr, L"Static", nullptr); c;
                     c = FindWindowExW(box, c, L"Static", nullptr)) {
                    wchar_t buf[256] = {};
                    GetWindowTextW(c, buf, 256);
                    if (buf[0]) text = buf;
                }
                texts_.push_back(text);
                // The same command as a press of the OK button. It is posted, not sent, so the
                // watcher does not wait inside the dialog's own handling of it.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                // Waits up to 400 * 5 ms = 2 s for the box to go away. Without the wait the next
                // pass could find the same box again and record its text twice.
                for (int i = 0; i < 400 && IsWindow(box); ++i) Sleep(5);
            }
            Sleep(5);
        }
    }
    std::atomic<bool> done_{false};
    std::vector<std::wstring> texts_;
    // Must stay the last member: members are initialised in the order of their declaration, and
    // run() uses done_ and texts_ as soon as the thread starts.
    std::thread thread_;
};

// The tests that look for message boxes need the display of the harness.
#define NEED_DESKTOP()                                                                  \
    POSIO_NEED_ENV(display, "DISPLAY");                                                 \
    ASSERT_NE(kDesktop, nullptr) << "no desktop of its own: " << GetLastError()

// Runs call() with a watcher alive around it and returns the texts of its boxes in the order they
// appeared. A LoadFile or SaveFile that may show a box has to go through here; called directly, it
// would wait with nobody to press OK.
template <class F>
std::vector<std::wstring> boxes_of(F&& call) {
    BoxWatcher watcher;
    call();
    return watcher.stop();
}

using Texts = std::vector<std::wstring>;
// The tests compare the whole list with one of these, so a missing box, a second box and a wrong
// text all fail.
const Texts kNone{};
const Texts kCantOpen{L"Can't open file"};
const Texts kNotBitmap{L"This isn't a bitmap file!"};

// ---- files ----------------------------------------------------------------

std::string temp_dir() {
    // Made once per process, on first use. The process id in the name keeps parallel test
    // processes out of each other's files. GetTempPathA returns the path with its trailing
    // backslash, so none is added. The result of CreateDirectoryA is ignored, which also accepts a
    // directory that is already there.
    static std::string dir = [] {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        std::string d = std::string(base) + "posio_bitmap_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(d.c_str(), nullptr);
        return d;
    }();
    return dir;
}

std::string temp_file(const std::string& name) { return temp_dir() + "\\" + name; }

// Replaces the whole file. The attributes are reset first because a read-only file could not be
// opened for writing; for a path that does not exist yet that call just fails. The stream is a
// temporary, so the file is flushed and closed before the function returns and the next call can
// open it.
void write_file(const std::string& path, const Bytes& bytes) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Callers that need
// the content have to check for that.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns the Unix path of a file in the data directory into a path Wine can open. Each wide
// character is cut to one char, so this holds for ASCII paths only.
std::string data_file(const char* name) {
    std::wstring w = fixtures::unix_to_wine_path(std::string(POSIO_BITMAP_DATA) + "/" + name);
    return std::string(w.begin(), w.end());
}

// A bitmap file: file header, info header, colour table, gap, rows.
struct FileShape {
    // The defaults agree with each other: a row of 5 pixels at 24 bits takes 15 bytes, padded to
    // 16, and 3 rows make the rowBytes of 48. rowBytes is thus the size of all rows together.
    // Nothing ties the fields to one another, so a test can announce colours in clrUsed that
    // tableEntries does not supply. The tests fill the struct by position, so the order of the
    // fields matters.
    std::int32_t width = 5, height = 3;
    std::uint16_t bits = 24;
    std::uint32_t clrUsed = 0, tableEntries = 0, gap = 0, rowBytes = 48, sizeImage = 0;
};

// Writes the fields as they are given, contradictions included. The rows begin at 14 + 40 + 4 *
// tableEntries + gap; with 2 entries and a gap of 6 that is 68. Header fields that are not set
// here stay 0.
Bytes make_file(const FileShape& s) {
    const std::uint32_t off = 14 + 40 + 4 * s.tableEntries + s.gap;
    Bytes f(off + s.rowBytes, 0);
    f[0] = 'B';
    f[1] = 'M';
    bmp::put32(&f[2], static_cast<std::uint32_t>(f.size()));
    bmp::put32(&f[10], off);
    std::uint8_t* i = &f[14];
    bmp::put32(i + bmp::ih::biSize, 40);
    bmp::put32(i + bmp::ih::biWidth, static_cast<std::uint32_t>(s.width));
    bmp::put32(i + bmp::ih::biHeight, static_cast<std::uint32_t>(s.height));
    bmp::put16(i + bmp::ih::biPlanes, 1);
    bmp::put16(i + bmp::ih::biBitCount, s.bits);
    bmp::put32(i + bmp::ih::biSizeImage, s.sizeImage);
    bmp::put32(i + bmp::ih::biClrUsed, s.clrUsed);
    // Only the first byte of each table entry is filled, with k + 1, while the row bytes count up
    // from 0x80. Both wrap at 256. The two parts begin with different values, so a pointer to the
    // wrong one is noticed.
    for (std::uint32_t k = 0; k < s.tableEntries; ++k) f[54 + 4 * k] = static_cast<std::uint8_t>(k + 1);
    for (std::uint32_t k = 0; k < s.rowBytes; ++k) f[off + k] = static_cast<std::uint8_t>(0x80 + k);
    return f;
}

// The offsets the tests expect count from this address, the info header. The file header is held
// apart, so they are 14 less than in the file: file offset 54 is 40 here.
std::uint8_t* info_bytes(BitmapHelper& b) { return reinterpret_cast<std::uint8_t*>(b.GetInfo()); }

// ---- the picture of the files in data/ (see data/make.sh) ------------------

struct Rgba {
    // The order is r, g, b, while the table entries and the pixels of a bitmap store blue first;
    // pixel_of swaps them.
    std::uint8_t r, g, b;
};
const Rgba W{255, 255, 255}, R{255, 0, 0}, B{0, 0, 255}, G{0, 255, 0}, K{0, 0, 0};
const Rgba kPicture[3][5] = {{R, B, W, W, K}, {W, W, G, W, W}, {W, W, W, K, W}};
// A picture of its own, not kPicture reduced to two colours: the black pixels of kPicture at (4,
// 0) and (3, 2) are white here.
const bool kMonoBlack[3][5] = {{1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 1}};

// The colour of pixel (x, y), top row 0, as the held rows give it.
Rgba pixel_of(BitmapHelper& b, int x, int y) {
    const std::uint16_t bits = b.pInfoHeader->biBitCount;
    // Rows are padded to 4 bytes. For width 5 this gives (5 + 31) / 32 * 4 = 4 bytes at 1 bit and
    // (120 + 31) / 32 * 4 = 16 at 24 bits.
    const std::uint32_t stride = (b.GetWidth() * bits + 31) / 32 * 4;
    // The bottom row comes first in memory, so of 3 rows the top one lies 2 strides in. This holds
    // only for a positive height and for rows that begin right at GetData().
    const std::uint8_t* row = b.GetData() + stride * (b.GetHeight() - 1 - y);
    auto from_table = [&](unsigned index) {
        const RGBQUAD& q = b.GetRGB()[index];
        return Rgba{q.rgbRed, q.rgbGreen, q.rgbBlue};
    };
    switch (bits) {
    // The leftmost pixel is the highest bit: x = 0 shifts by 7 and x = 7 by 0. At 4 bits, in the
    // same way, an even x takes the high half of the byte.
    case 1: return from_table((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return from_table((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case 8: return from_table(row[x]);
    case 24: return Rgba{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    default: return Rgba{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
}

bool same(const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The image GDI itself reads from a file: 32-bit pixels, top row first.
std::vector<std::uint32_t> gdi_pixels(const std::string& path, int* w, int* h) {
    std::wstring wide(path.begin(), path.end());
    HBITMAP bm = static_cast<HBITMAP>(LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    // On failure *w and *h are left alone. Callers set both to 0 first and assert the size before
    // they index the returned pixels, which are then empty.
    if (!bm) return {};
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    *w = info.bmWidth;
    *h = info.bmHeight;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(*w) * *h);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = *w;
    // A negative height asks for the top row first, so that pixel (x, y) is px[y * w + x], in the
    // same order as the dots the tests start from.
    bi.bmiHeader.biHeight = -*h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bm, 0, *h, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(bm);
    // The high byte is no part of the colour. With it masked off, white compares as 0xFFFFFF and
    // black as 0.
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
}

}  // namespace

// ---- the object -------------------------------------------------------------

TEST(BitmapHelper, NewObjectHoldsNoImage) {
    // The accessors have to cope with an object that has no header to read: pointers come back
    // null, numbers 0 and the name as an empty string, not null.
    BitmapHelper b;
    EXPECT_EQ(b.IsValid(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetRGB(), nullptr);
    EXPECT_EQ(b.GetInfo(), nullptr);
    EXPECT_EQ(b.pFileHeader, nullptr);
    EXPECT_EQ(b.dwDibSize, 0u);
    EXPECT_STREQ(b.GetFileName(), "");
    EXPECT_EQ(b.GetWidth(), 0u);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetDibWidthBytes(), 0u);
}

TEST(BitmapHelper, CoreHeaderColourCounts) {
    BitmapHelper b;
    struct Case {
        std::uint16_t bits, colours;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}, {16, 0}};
    for (const auto& c : cases) {
        // A 12-byte core header: size 12, width 5, height 5, 1 plane, all but the size in 16-bit
        // fields, with the bit count put in at offset 10. Its colour table has 3 bytes per entry,
        // not 4, so 8 bits give 256 * 3 = 768 bytes of palette.
        unsigned char header[12] = {12, 0, 0, 0, 5, 0, 5, 0, 1, 0};
        bmp::put16(header + 10, c.bits);
        EXPECT_EQ(b.DIBNumColors(header), c.colours) << c.bits;
        EXPECT_EQ(b.PaletteSize(header), c.colours * 3) << c.bits;
    }
    EXPECT_EQ(b.DIBNumColors(nullptr), 0);
}

// ---- loading ------------------------------------------------------------------

TEST(LoadFile, WhereTheColourTableAndTheRowsLie) {
    NEED_DESKTOP();
    // dataOffset is the size of the info header plus that of the colour table; a gap is not added.
    // In the gap case the file puts the rows 68 - 14 = 54 bytes after the start of the info
    // header, but GetData() is expected at 40 + 2 * 4 = 48, where the gap begins.
    struct Case {
        const char* what;
        FileShape shape;
        std::uint32_t colours, dataOffset, clrUsedAfter;
        bool table;
    } cases[] = {
        {"24-bit, biClrUsed 0", {5, 3, 24, 0, 0, 0, 48}, 0, 40, 0, false},
        {"8-bit, biClrUsed 0", {5, 3, 8, 0, 256, 0, 24}, 256, 40 + 1024, 256, true},
        {"4-bit, biClrUsed 5", {3, 2, 4, 5, 5, 0, 8}, 5, 40 + 20, 5, true},
        {"1-bit with a gap before the rows", {5, 3, 1, 0, 2, 6, 12}, 2, 48, 2, true},
        {"top-down 24-bit", {5, -3, 24, 0, 0, 0, 48}, 0, 40, 0, false},
    };
    for (const auto& c : cases) {
        const std::string path = temp_file("layout.bmp");
        const Bytes file = make_file(c.shape);
        write_file(path, file);
        BitmapHelper b;
        EXPECT_EQ(boxes_of([&] { b.LoadFile(path.c_str()); }), kNone) << c.what;
        ASSERT_EQ(b.IsValid(), 1) << c.what;
        EXPECT_STREQ(b.GetFileName(), path.c_str());
        EXPECT_EQ(b.GetNumberOfColors(), c.colours) << c.what;
        EXPECT_EQ(b.GetData(), info_bytes(b) + c.dataOffset) << c.what;
        EXPECT_EQ(b.GetRGB(), c.table ? reinterpret_cast<RGBQUAD*>(info_bytes(b) + 40) : nullptr) << c.what;
        EXPECT_EQ(b.GetInfo()->bmiHeader.biClrUsed, c.clrUsedAfter) << c.what;
        EXPECT_EQ(b.dwDibSize, file.size() - 14) << c.what;
        // All that follows the colour table counts as data, a gap too: the gap case gives 80 - 14
        // - 48 = 18 bytes, 6 of gap and 12 of rows.
        EXPECT_EQ(b.dwDataSize, file.size() - 14 - c.dataOffset) << c.what;
        EXPECT_EQ(b.GetWidth(), static_cast<unsigned>(c.shape.width));
        // The height is returned unsigned and unchanged, so the top-down case gives -3 as
        // 4294967293. Code that counts rows with it has to handle the sign itself.
        EXPECT_EQ(b.GetHeight(), static_cast<unsigned>(c.shape.height)) << c.what;
        EXPECT_EQ(0, std::memcmp(b.pFileHeader, file.data(), 14));

        // Saved as held: only a biClrUsed of 0 changes, to the colour count.
        const std::string copy = temp_file("layout_copy.bmp");
        EXPECT_EQ(boxes_of([&] { b.SaveFile(copy.c_str()); }), kNone);
        Bytes expected = file;
        // biClrUsed lies 32 bytes into the info header, at file offset 46. The 8-bit case goes in
        // with 0 and comes out with 256; for 24 bits the count is 0 and the file stays the same.
        bmp::put32(&expected[14 + 32], c.clrUsedAfter);
        EXPECT_EQ(read_file(copy), expected) << c.what;
        EXPECT_STREQ(b.GetFileName(), path.c_str()) << "SaveFile keeps the name";

        // Loading again by the name the object holds.
        unsigned char* before = b.GetData();
        // The name passed in belongs to the object being reloaded, so LoadFile must not clear or
        // overwrite it before the file is open and the name is stored again.
        EXPECT_EQ(boxes_of([&] { b.LoadFile(b.GetFileName()); }), kNone);
        EXPECT_EQ(b.IsValid(), 1);
        EXPECT_STREQ(b.GetFileName(), path.c_str());
        // Only the addresses are compared, as the old buffer may be gone by now. They are sure to
        // differ only if the new buffer is allocated while the old one is still held.
        EXPECT_NE(b.GetData(), before) << "a new image";
    }
}

TEST(LoadFile, FilesWrittenByOtherPrograms) {
    NEED_DESKTOP();
    struct Case {
        const char* file;
        std::uint16_t bits;
        std::uint32_t colours, dataOffset;
    } cases[] = {
        {"im1.bmp", 1, 2, 48},    {"pil1.bmp", 1, 2, 48},    {"im4.bmp", 4, 16, 104}, {"pil8.bmp", 8, 256, 1064},
        {"im24.bmp", 24, 0, 40},  {"pil24.bmp", 24, 0, 40},  {"im32.bmp", 32, 0, 124}, {"pil32.bmp", 32, 0, 40},
    };
    for (const auto& c : cases) {
        const std::string path = temp_file(c.file);
        const Bytes original = read_file(data_file(c.file));
        ASSERT_FALSE(original.empty()) << c.file;
        write_file(path, original);  // a writable copy: the file is opened for update
        BitmapHelper b;
        EXPECT_EQ(boxes_of([&] { b.LoadFile(path.c_str()); }), kNone) << c.file;
        ASSERT_EQ(b.IsValid(), 1) << c.file;
        EXPECT_EQ(b.GetWidth(), 5u);
        EXPECT_EQ(b.GetHeight(), 3u);
        EXPECT_EQ(b.pInfoHeader->biBitCount, c.bits) << c.file;
        EXPECT_EQ(b.GetNumberOfColors(), c.colours) << c.file;
        EXPECT_EQ(b.GetData(), info_bytes(b) + c.dataOffset) << c.file;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // The 1-bit files show a different picture, so the expected colour comes from
                // kMonoBlack for them and from kPicture for the other depths.
                const Rgba want = c.bits == 1 ? (kMonoBlack[y][x] ? K : W) : kPicture[y][x];
                EXPECT_TRUE(same(pixel_of(b, x, y), want)) << c.file << " pixel " << x << "," << y;
            }
        const std::string copy = temp_file("copy.bmp");
        b.SaveFile(copy.c_str());
        // Loading replaces a biClrUsed of 0 by the colour count and saving writes it out. A file
        // with a colour table therefore comes back unchanged only if its header already states the
        // count; a new data file for this list has to meet that.
        EXPECT_EQ(read_file(copy), original) << c.file << " comes back byte for byte";
    }
}

TEST(LoadFile, RefusesFilesThatAreNotWholeBitmaps) {
    NEED_DESKTOP();
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    const Bytes good = make_file({});
    Bytes notBm = good;
    notBm[1] = 'A';
    // good has 54 + 48 = 102 bytes, so the cut to 114 makes it longer, by 12 zero bytes. The info
    // header then claims 124 bytes where 100 follow the file header.
    Bytes bigHeader = cut(good, 14 + 100);
    bigHeader[14] = 124;  // biSize: a V5 header in 100 bytes
    // Several cases sit right at a limit: the rows lack a single byte (101 of 102), and
    // biSizeImage says 49 where 48 bytes follow. A biClrUsed of 0x7FFFFFFF needs 0x1FFFFFFFC bytes
    // of table, which cut to 32 bits is 0xFFFFFFFC, so the size has to be checked in a wider type
    // or before multiplying.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"13 bytes", cut(good, 13)},
        {"no BM", notBm},
        {"only the file header", cut(good, 14)},
        {"half an info header", cut(good, 14 + 20)},
        {"info header past the end", bigHeader},
        {"colour table past the end", cut(make_file({5, 3, 8, 0, 256, 0, 24}), 14 + 40 + 500)},
        {"rows past the end", cut(good, good.size() - 1)},
        {"biSizeImage past the end", make_file({5, 3, 24, 0, 0, 0, 48, 49})},
        {"huge biClrUsed", make_file({5, 3, 8, 0x7FFFFFFF, 0, 0, 24})},
        {"biBitCount 0", make_file({5, 3, 0, 0, 0, 0, 48})},
    };
    const std::string goodPath = temp_file("good.bmp");
    write_file(goodPath, good);
    for (const auto& c : cases) {
        BitmapHelper b;
        // Starting from a good image shows that a file which opens but is no bitmap drops the old
        // image. A file that cannot be opened leaves it in place, as the next test checks.
        b.LoadFile(goodPath.c_str());
        ASSERT_EQ(b.IsValid(), 1);
        const std::string path = temp_file("bad.bmp");
        write_file(path, c.file);
        EXPECT_EQ(boxes_of([&] { b.LoadFile(path.c_str()); }), kNotBitmap) << c.what;
        EXPECT_EQ(b.IsValid(), 0) << c.what;
        EXPECT_EQ(b.GetData(), nullptr) << c.what << ": the object holds no image";
        EXPECT_EQ(b.GetInfo(), nullptr) << c.what;
        EXPECT_STREQ(b.GetFileName(), path.c_str());
        // Nothing to save: the file is not touched.
        const std::string keep = temp_file("keep.bmp");
        write_file(keep, {1, 2, 3});
        // SaveFile has to look for an image before it opens the file: opening it for writing would
        // already empty it.
        EXPECT_EQ(boxes_of([&] { b.SaveFile(keep.c_str()); }), kNone);
        EXPECT_EQ(read_file(keep), (Bytes{1, 2, 3}));
    }
}

TEST(LoadFile, FilesThatCannotBeOpenedKeepTheImage) {
    NEED_DESKTOP();
    const std::string goodPath = temp_file("good.bmp");
    write_file(goodPath, make_file({}));
    // A file that can be read but not written: another program holds it
    // open without sharing write access. (Wine run as root ignores the
    // read-only attribute, as root may write a file without write bits.)
    const std::string readOnly = temp_file("readonly.bmp");
    write_file(readOnly, make_file({}));
    // Sharing only read access makes an open for update fail while a plain read still works, as
    // the next lines confirm. The handle has to stay open until the loop is done.
    HANDLE holder = CreateFileA(readOnly.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FILE* reader = std::fopen(readOnly.c_str(), "rb");
    ASSERT_NE(reader, nullptr) << "reading stays possible";
    std::fclose(reader);
    const std::string longName = temp_dir() + "\\" + std::string(300, 'a') + ".bmp";
    // nameAfter shows when the name is stored. A name that fits replaces the old one even though
    // the open fails; one that is null or too long leaves an empty name, not a shortened one.
    struct Case {
        const char* what;
        const char* name;
        const char* nameAfter;
    } cases[] = {
        {"missing file", "Z:\\no\\such\\file.bmp", "Z:\\no\\such\\file.bmp"},
        {"file that cannot be written", readOnly.c_str(), readOnly.c_str()},
        {"name of 300 bytes", longName.c_str(), ""},
        {"null name", nullptr, ""},
    };
    for (const auto& c : cases) {
        BitmapHelper b;
        b.LoadFile(goodPath.c_str());
        unsigned char* data = b.GetData();
        EXPECT_EQ(boxes_of([&] { b.LoadFile(c.name); }), kCantOpen) << c.what;
        EXPECT_EQ(b.IsValid(), 1) << c.what;
        EXPECT_EQ(b.GetData(), data) << c.what;
        EXPECT_STREQ(b.GetFileName(), c.nameAfter) << c.what;
    }
    // With its terminating null this name takes 260 bytes, the size of MAX_PATH. The message is
    // the same for a missing file and for a name that is too long, so only GetFileName tells the
    // two apart.
    std::string exactly259 = std::string(259, 'b');
    BitmapHelper b;
    EXPECT_EQ(boxes_of([&] { b.LoadFile(exactly259.c_str()); }), kCantOpen);
    EXPECT_EQ(b.GetFileName(), exactly259) << "259 bytes fit the name";
    CloseHandle(holder);
}

TEST(SaveFile, UnopenableFileShowsTheMessage) {
    NEED_DESKTOP();
    BitmapHelper b;
    unsigned char dots[4] = {1, 0, 0, 1};
    // An image is needed here: without one SaveFile returns without trying to open the file, and
    // no box would appear.
    ASSERT_EQ(b.CreateSingleBitmap(2, 2, dots), 1);
    EXPECT_EQ(boxes_of([&] { b.SaveFile((temp_dir() + "\\missing\\x.bmp").c_str()); }), kCantOpen);
    EXPECT_EQ(boxes_of([&] { b.SaveFile(nullptr); }), kCantOpen);
}

// ---- accessors ----------------------------------------------------------------

TEST(Accessors, SizeAndRowWidths) {
    BitmapHelper b;
    unsigned char dots[25] = {};
    ASSERT_EQ(b.CreateSingleBitmap(5, 5, dots), 1);
    // The header is the host's to change in place; the accessors read it.
    BITMAPINFOHEADER* h = &b.GetInfo()->bmiHeader;
    // Only the header changes, the rows stay those of the one-bit image. The accessors must answer
    // from the current header fields, not from values remembered when the image was made.
    h->biBitCount = 24;
    h->biSizeImage = 0;
    EXPECT_EQ(b.GetSize(), 600u);
    struct Case {
        WORD bits;
        LONG width;
        unsigned long bytes;
    } cases[] = {{1, 1, 4}, {1, 33, 8}, {4, 3, 4}, {8, 5, 8}, {24, 5, 16}, {32, 5, 8}};
    for (const auto& c : cases) {
        h->biBitCount = c.bits;
        h->biWidth = c.width;
        EXPECT_EQ(b.GetDibWidthBytes(), c.bytes) << c.bits << " bits, width " << c.width;
        // GetDibWidthBytes also stores its inputs and its result in the object. nBitCount and
        // dwWidthBytes follow a changed header only once it has been called.
        EXPECT_EQ(b.nBitCount, c.bits);
        EXPECT_EQ(b.dwWidthBytes, c.bytes);
    }
}

// ---- sharing ------------------------------------------------------------------

TEST(Sharing, CopiesShareOneBufferReleasedOnce) {
    const std::string path = temp_file("share.bmp");
    write_file(path, make_file({5, 3, 8, 0, 256, 0, 24}));
    BitmapHelper a;
    a.LoadFile(path.c_str());
    ASSERT_EQ(a.IsValid(), 1);
    EXPECT_EQ(bmp::shared_holders(a.pDib), 1u);
    {
        BitmapHelper b;
        b = a;
        EXPECT_EQ(b.GetData(), a.GetData());
        EXPECT_EQ(b.GetRGB(), a.GetRGB());
        EXPECT_EQ(b.GetInfo(), a.GetInfo());
        EXPECT_STREQ(b.GetFileName(), a.GetFileName());
        EXPECT_EQ(bmp::shared_holders(a.pDib), 2u);
        // The file header and the DIB are two separate shared buffers, each with its own count.
        // Copying and releasing have to treat both alike.
        EXPECT_EQ(bmp::shared_holders(a.pFileHeader), 2u);
        BitmapHelper c(a);
        EXPECT_EQ(c.GetData(), a.GetData());
        EXPECT_EQ(bmp::shared_holders(a.pDib), 3u);
        // If assignment released the old image before taking a hold on the new one, assigning an
        // object to itself could free the buffer it is about to keep.
        c = c;
        EXPECT_EQ(bmp::shared_holders(a.pDib), 3u) << "self-assignment";
    }
    EXPECT_EQ(bmp::shared_holders(a.pDib), 1u);

    // Assigning over an image releases it; loading again releases the first.
    BitmapHelper other;
    unsigned char dots[4] = {};
    other.CreateSingleBitmap(2, 2, dots);
    BitmapHelper witness;
    // witness holds other's first image, so its count can still be read after other has moved on:
    // it falls from 2 to 1. Without a second holder the buffer would be gone and the check would
    // read freed memory.
    witness = other;
    other = a;
    EXPECT_EQ(bmp::shared_holders(witness.pDib), 1u);
    BitmapHelper keep;
    // The image of a now has three holders: a, other and keep. Loading a again leaves 2, and as
    // the old buffer is still alive the new one must have another address.
    keep = a;
    a.LoadFile(path.c_str());
    EXPECT_NE(a.pDib, keep.pDib);
    EXPECT_EQ(bmp::shared_holders(keep.pDib), 2u) << "other and keep";
    EXPECT_EQ(bmp::shared_holders(a.pDib), 1u);
}

// ---- one-bit images -------------------------------------------------------------

TEST(CreateSingleBitmap, TenByTwo) {
    unsigned char data[20];
    // 7 stands for any value but 0: each non-zero byte is a dot, not just 1.
    std::memset(data, 7, sizeof data);
    data[0] = data[1] = 0;
    BitmapHelper b;
    ASSERT_EQ(b.CreateSingleBitmap(10, 2, data), 1);
    EXPECT_EQ(b.IsValid(), 1);
    EXPECT_EQ(b.pFileHeader->bfType, 0x4D42);
    // 10 pixels at 1 bit take 2 bytes, padded to 4, so 2 rows make 8. The DIB is 40 + 2 * 4 + 8 =
    // 56 bytes and the file 14 more, 70, with the rows at 14 + 48 = 62.
    EXPECT_EQ(b.pFileHeader->bfSize, 70u);
    EXPECT_EQ(b.pFileHeader->bfOffBits, 62u);
    EXPECT_EQ(b.dwDibSize, 56u);
    EXPECT_EQ(b.dwDataSize, 8u);
    EXPECT_EQ(b.GetRGB(), reinterpret_cast<RGBQUAD*>(info_bytes(b) + 40));
    EXPECT_EQ(b.GetData(), info_bytes(b) + 48);
    EXPECT_EQ(b.GetNumberOfColors(), 2u);
    EXPECT_EQ(b.GetSize(), 8u);
    // A dot is a clear bit and an empty place a set one. The top row has two empty places and then
    // dots, 1100 0000 = 0xC0, and comes second. The padding bits are clear as well.
    const std::uint8_t rows[8] = {0x00, 0x00, 0, 0, 0xC0, 0x00, 0, 0};  // bottom row first
    EXPECT_EQ(0, std::memcmp(b.GetData(), rows, 8));

    // GDI reads the saved file as the same picture.
    const std::string path = temp_file("single.bmp");
    b.SaveFile(path.c_str());
    EXPECT_EQ(read_file(path).size(), 70u);
    int w = 0, h = 0;
    auto px = gdi_pixels(path, &w, &h);
    ASSERT_EQ(w, 10);
    ASSERT_EQ(h, 2);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(px[i], data[i] ? 0u : 0xFFFFFFu) << i;
}

TEST(CreateSingleBitmap, SizesAndRefusals) {
    unsigned char data[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    BitmapHelper b;
    ASSERT_EQ(b.CreateSingleBitmap(8, 1, data), 1);
    EXPECT_EQ(b.dwDataSize, 4u) << "one byte of pixels, three of alignment";
    // With no rows no dots are read, so a null pointer is accepted; only the 48 bytes of header
    // and table are left.
    ASSERT_EQ(b.CreateSingleBitmap(7, 0, nullptr), 1);
    EXPECT_EQ(b.pFileHeader->bfSize, 62u);
    EXPECT_EQ(b.dwDibSize, 48u);
    EXPECT_EQ(b.dwDataSize, 0u);
    // Refused calls must leave the object as it was, so the 7 by 0 image just made has to survive
    // all of the calls below, buffer and width alike.
    unsigned char* dib = b.pDib;
    EXPECT_EQ(b.CreateSingleBitmap(-1, 2, data), 0);
    EXPECT_EQ(b.CreateSingleBitmap(2, -1, data), 0);
    // Neither number is negative, but adding 31 to this width for the rounding already passes the
    // largest 32-bit int, and the size of the rows is far beyond 32 bits. The size has to be
    // checked in a wider type before anything is allocated.
    EXPECT_EQ(b.CreateSingleBitmap(0x7FFFFFF0, 0x7FFFFFF0, data), 0);
    EXPECT_EQ(b.CreateSingleBitmap(4, 2, nullptr), 0);
    EXPECT_EQ(b.pDib, dib);
    EXPECT_EQ(b.GetWidth(), 7u);
    // No pixels in a row: rows of 0 bytes, built at once (it used to visit
    // every one of the 2^31 - 1 empty rows, about 5 s).
    ASSERT_EQ(b.CreateSingleBitmap(0, 0x7FFFFFFF, nullptr), 1);
    EXPECT_EQ(b.GetWidth(), 0u);
    EXPECT_EQ(b.GetHeight(), 0x7FFFFFFFu);
    EXPECT_EQ(b.dwDibSize, 48u);
    EXPECT_EQ(b.dwDataSize, 0u);
    EXPECT_EQ(b.pFileHeader->bfSize, 62u);
}

// ---- joining ------------------------------------------------------------------

TEST(ConnectBitmapByDown, JoinsBelowAndSavesAValidFile) {
    const int w = 20, h1 = 2, h2 = 3;
    std::vector<unsigned char> top(w * h1), bottom(w * h2);
    // The two patterns repeat after 3 and after 5 dots, neither of which divides the width of 20,
    // so rows that are swapped or shifted show up in the comparison below.
    for (int i = 0; i < w * h1; ++i) top[i] = i % 3 == 0;
    for (int i = 0; i < w * h2; ++i) bottom[i] = i % 5 == 0;
    BitmapHelper a, b;
    ASSERT_EQ(a.CreateSingleBitmap(w, h1, top.data()), 1);
    ASSERT_EQ(b.CreateSingleBitmap(w, h2, bottom.data()), 1);
    const Bytes bBefore(b.pDib, b.pDib + b.dwDibSize);
    // With a second holder, joining may not resize or write the buffer in place; it has to build a
    // new image and let go of the old one.
    BitmapHelper sharer;
    sharer = a;

    ASSERT_EQ(a.ConnectBitmapByDown(&b), 1);
    EXPECT_EQ(a.GetHeight(), 5u);
    EXPECT_EQ(a.pFileHeader->bfSize, 62u + 5 * 4);
    EXPECT_EQ(a.dwDibSize, 48u + 5 * 4);
    EXPECT_EQ(a.dwDataSize, 20u);
    EXPECT_EQ(a.GetSize(), 20u) << "biSizeImage follows the joined rows";
    EXPECT_EQ(a.GetData(), info_bytes(a) + 48);
    EXPECT_EQ(a.GetRGB(), reinterpret_cast<RGBQUAD*>(info_bytes(a) + 40));
    EXPECT_EQ(Bytes(b.pDib, b.pDib + b.dwDibSize), bBefore) << "other is not changed";
    EXPECT_EQ(sharer.GetHeight(), 2u) << "an object sharing the old image keeps it";
    EXPECT_EQ(sharer.pFileHeader->bfSize, 62u + 2 * 4);

    const std::string path = temp_file("joined.bmp");
    a.SaveFile(path.c_str());
    EXPECT_EQ(read_file(path).size(), 82u);
    int gw = 0, gh = 0;
    auto px = gdi_pixels(path, &gw, &gh);
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < w; ++x) {
            // The dots of a come first from the top. As the file stores the bottom row first, the
            // rows of b lie before those of a in memory.
            const unsigned char dot = y < h1 ? top[y * w + x] : bottom[(y - h1) * w + x];
            EXPECT_EQ(px[y * w + x], dot ? 0u : 0xFFFFFFu) << x << "," << y;
        }

    // Joined with itself: twice the rows.
    ASSERT_EQ(b.ConnectBitmapByDown(&b), 1);
    EXPECT_EQ(b.GetHeight(), 6u);
    EXPECT_EQ(0, std::memcmp(b.GetData(), b.GetData() + 12, 12));
}

TEST(ConnectBitmapByDown, RefusesRowsThatDoNotFit) {
    std::vector<unsigned char> dots(101 * 2, 1);
    BitmapHelper w100, w101, empty;
    ASSERT_EQ(w100.CreateSingleBitmap(100, 2, dots.data()), 1);
    // At 1 bit, widths 100 and 101 both need rows of 16 bytes, so comparing row sizes would let
    // this pair through; the widths themselves have to be compared. The 24-bit image has the right
    // width and differs in depth.
    ASSERT_EQ(w101.CreateSingleBitmap(101, 2, dots.data()), 1);
    const std::string path = temp_file("w100x24.bmp");
    write_file(path, make_file({100, 1, 24, 0, 0, 0, 300}));
    BitmapHelper deep;
    deep.LoadFile(path.c_str());
    ASSERT_EQ(deep.IsValid(), 1);
    struct Case {
        const char* what;
        BitmapHelper* other;
    } cases[] = {{"width 101", &w101}, {"24 bits", &deep}, {"no image", &empty}, {"null", nullptr}};
    for (const auto& c : cases) {
        unsigned char* dib = w100.pDib;
        EXPECT_EQ(w100.ConnectBitmapByDown(c.other), 0) << c.what;
        EXPECT_EQ(w100.pDib, dib);
        EXPECT_EQ(w100.GetHeight(), 2u);
    }
    EXPECT_EQ(empty.ConnectBitmapByDown(&w100), 0);
    EXPECT_EQ(w101.GetHeight(), 2u);
}

// ---- toSingleColorData ----------------------------------------------------------

namespace {

// The table is indexed by column first, then by row, and repeats every 16 pixels both ways.
// Swapping the indexes would give the transposed pattern.
std::uint8_t threshold(int x, int y) { return posio::raster::kThreshold.v[x % 16][y % 16]; }

// The gray value of a pixel's bytes b0, b1, b2 by the formula, worked out
// here rather than taken from the library's own gray function.
int gray(int b0, int b1, int b2) { return static_cast<int>((b1 * 0.59 + b0 * 0.30) + b2 * 0.11); }

// The dots of h rows of w pixels, rowBytes apart: a set bit of a 1-bit
// row is gray 255, a clear one 0; a dot is printed where the threshold
// reaches the pixel's gray value.
std::vector<unsigned char> expected_dots(int bits, const std::uint8_t* rows, std::size_t rowBytes, int w, int h) {
    // Reads the rows top first, in the order GetBitmapBits returns them, and steps 3 bytes per
    // pixel at 24 bits and 4 at 32. rowBytes has to be the distance in that copy, not in the
    // bitmap's own memory.
    std::vector<unsigned char> dots(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* row = rows + static_cast<std::size_t>(y) * rowBytes;
            int g;
            if (bits == 1)
                g = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            else {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bits / 8);
                g = gray(p[0], p[1], p[2]);
            }
            dots[static_cast<std::size_t>(y) * w + x] = threshold(x, y) >= g ? 1 : 0;
        }
    return dots;
}

// A 32-bit device bitmap of one colour (bytes b0, b1, b2, 0x55).
HBITMAP uniform32(int w, int h, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    // The fourth byte holds a value other than 0 so that a result depending on it would show. The
    // caller owns the returned bitmap and has to delete it.
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = b0, px[i + 1] = b1, px[i + 2] = b2, px[i + 3] = 0x55;
    return CreateBitmap(w, h, 1, 32, px.data());
}

// A DIB section of w x h pixels at the given depth (h < 0: rows top-down;
// a 1-bit one black and white), its own rows (aligned to 4 bytes) filled
// with byte(0), byte(1), ... in memory order. Null when GDI refuses it.
template <typename ByteAt>
HBITMAP filled_dib_section(int w, int h, WORD bits, ByteAt byte) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD table[256];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = w;
    bi.h.biHeight = h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = bits;
    bi.table[1] = {255, 255, 255, 0};
    void* p = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p, nullptr, 0);
    if (!bm || !p) return bm;
    const std::size_t rowBytes = static_cast<std::size_t>((w * bits + 31) / 32 * 4);
    const std::size_t size = rowBytes * static_cast<std::size_t>(std::abs(h));
    for (std::size_t i = 0; i < size; ++i) static_cast<std::uint8_t*>(p)[i] = byte(i);
    GdiFlush();
    return bm;
}

}  // namespace

TEST(ToSingleColorData, UniformColoursPrintWhereTheThresholdReachesTheirGray) {
    struct Case {
        std::uint8_t b0, b1, b2;
        // dotsPerTile counts the cells of the 16 by 16 table whose threshold reaches the gray
        // value. Gray 76 leaves 256 - 76 = 180 and gray 254 leaves 2. At 255 it is 0: no threshold
        // is that high, so white prints no dots.
        int gray, dotsPerTile;
    } cases[] = {
        {255, 255, 255, 255, 0}, {0, 0, 0, 0, 256},    {1, 1, 1, 0, 256},     {255, 0, 0, 76, 180},
        {0, 0, 255, 28, 228},    {0, 255, 0, 150, 106}, {254, 254, 255, 254, 2}, {128, 128, 129, 128, 128},
    };
    for (const auto& c : cases) {
        HBITMAP bm = uniform32(32, 32, c.b0, c.b1, c.b2);
        BITMAP info{};
        GetObjectW(bm, sizeof info, &info);
        ASSERT_EQ(info.bmBitsPixel, 32);
        // 0xEE is neither 0 nor 1, so a dot that was not written is noticed. The tests below fill
        // their output in the same way.
        std::vector<unsigned char> out(32 * 32, 0xEE);
        EXPECT_EQ(toSingleColorData(bm, &info, out.data()), 1);
        int tile = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(out[y * 32 + x], threshold(x, y) >= c.gray ? 1 : 0) << "gray " << c.gray << " at " << x << "," << y;
                if (x < 16 && y < 16) tile += out[y * 32 + x];
            }
        EXPECT_EQ(tile, c.dotsPerTile) << "gray " << c.gray;
        if (c.gray == 254) {
            // Names the two cells behind the count of 2: column 7 of row 8 and column 15 of row 0.
            // A table read with its indexes swapped would have the right count but other places.
            EXPECT_TRUE(out[8 * 32 + 7] && out[0 * 32 + 15]);
        }
        DeleteObject(bm);
    }
}

TEST(ToSingleColorData, OneBitSource) {
    // 20 pixels per row (rows of 4 bytes): row 0 white but pixel 0, row 1
    // black but pixel 19.
    const std::uint8_t bits[8] = {0x7F, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x10, 0x00};
    HBITMAP bm = CreateBitmap(20, 2, 1, 1, bits);
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    ASSERT_EQ(info.bmWidthBytes, 4);
    unsigned char out[40];
    ASSERT_EQ(toSingleColorData(bm, &info, out), 1);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(out[x], x == 0 ? 1 : 0) << x;
        EXPECT_EQ(out[20 + x], x == 19 ? 0 : 1) << x;
    }
    DeleteObject(bm);
}

// GetObject gives a DIB section's own row bytes (aligned to 4), while
// GetBitmapBits copies its rows aligned to 2: at widths 2 and 3 modulo 4 of
// 24 bits the two differ, and the dots must be those of the rows as the
// copy really lays them out, not sheared by the section's stride.
TEST(ToSingleColorData, DibSectionsOfEachDepth) {
    struct Case {
        WORD bits;
        int width, result;
    } cases[] = {{24, 7, 1}, {24, 2, 1}, {24, 6, 1}, {24, 4, 1}, {32, 7, 1}, {8, 7, 0}, {16, 7, 0}};
    for (const auto& c : cases) {
        const int w = c.width;
        HBITMAP bm =
            filled_dib_section(w, 3, c.bits, [](std::size_t i) { return static_cast<std::uint8_t>(i * 37 + 11); });
        ASSERT_NE(bm, nullptr) << c.bits;
        BITMAP info{};
        GetObjectW(bm, sizeof info, &info);
        // The expected dots come from the rows as GetBitmapBits hands them
        // out: aligned to 2 bytes, which the count it copies shows.
        const int copyStride = static_cast<int>(posio::raster::gdi_row_bytes(w, c.bits));
        std::vector<std::uint8_t> rows(info.bmWidthBytes * 3);
        ASSERT_EQ(GetBitmapBits(bm, static_cast<LONG>(rows.size()), rows.data()), copyStride * 3) << c.bits;
        std::vector<unsigned char> out(w * 3, 0xEE);
        EXPECT_EQ(toSingleColorData(bm, &info, out.data()), c.result) << c.bits;
        const std::vector<unsigned char> want =
            c.result ? expected_dots(c.bits, rows.data(), c.bits == 24 ? copyStride : 4 * w, w, 3)
                     : std::vector<unsigned char>(w * 3, 0xEE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(out[y * w + x], want[y * w + x]) << c.bits << " bits, width " << w << ", at " << x << "," << y;
        DeleteObject(bm);
    }
}

// The dots are those of the rows as one GetBitmapBits copy hands them out
// (rows aligned to 2 bytes, also for DIB sections, whose own rows GetObject
// describes), whether the picture is read in bands or whole: tall pictures
// of several bands, odd widths, both row orders.
TEST(ToSingleColorData, DotsOfTheRowsGetBitmapBitsHandsOut) {
    struct Kind {
        const char* what;
        int rowOrder;  // 0: device bitmap; 1: bottom-up DIB section; -1: top-down
    } kinds[] = {{"device bitmap", 0}, {"bottom-up DIB section", 1}, {"top-down DIB section", -1}};
    std::uint32_t seed = 1;
    for (const Kind& k : kinds)
        for (WORD bits : {1, 24, 32})
            for (int w : {1, 7, 18, 333, 1000, 70000}) {
                // 1000 x 1100: several bands at every depth; 70000 pixels: a
                // 32-bit row longer than a band.
                const int h = w == 1000 ? 1100 : w == 70000 ? 3 : 150;
                const int rowBytes = ((w * bits + 15) / 16) * 2;
                HBITMAP bm;
                if (k.rowOrder == 0) {
                    std::vector<std::uint8_t> px(static_cast<std::size_t>(rowBytes) * h);
                    for (auto& b : px) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
                    bm = CreateBitmap(w, h, 1, bits, px.data());
                } else {
                    bm = filled_dib_section(w, k.rowOrder * h, bits, [&](std::size_t) {
                        return static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
                    });
                }
                ASSERT_NE(bm, nullptr) << k.what;
                BITMAP info{};
                GetObjectW(bm, sizeof info, &info);
                std::vector<std::uint8_t> rows(static_cast<std::size_t>(info.bmWidthBytes) * h);
                ASSERT_GT(GetBitmapBits(bm, static_cast<LONG>(rows.size()), rows.data()), 0);
                const std::vector<unsigned char> want =
                    expected_dots(bits, rows.data(), bits == 32 ? 4u * w : static_cast<unsigned>(rowBytes), w, h);
                std::vector<unsigned char> out(want.size(), 0xEE);
                EXPECT_EQ(toSingleColorData(bm, &info, out.data()), 1);
                EXPECT_TRUE(out == want) << k.what << ", " << bits << " bits, width " << w;
                DeleteObject(bm);
            }
}

TEST(ToSingleColorData, RefusesDescriptionsItCannotRead) {
    HBITMAP bm = uniform32(8, 2, 0, 0, 0);
    BITMAP good{};
    GetObjectW(bm, sizeof good, &good);
    // The bitmap is sound in all of these cases; only its description is altered. A row of 8
    // pixels at 32 bits needs 32 bytes, so 31 is the largest value that is too short.
    struct Case {
        const char* what;
        LONG width, height, widthBytes;
    } cases[] = {
        {"width 0", 0, 2, 32}, {"height 0", 8, 0, 32}, {"negative height", 8, -2, 32}, {"rows too short", 8, 2, 31},
    };
    for (const auto& c : cases) {
        BITMAP info = good;
        info.bmWidth = c.width;
        info.bmHeight = c.height;
        info.bmWidthBytes = c.widthBytes;
        std::vector<unsigned char> out(16, 0xEE);
        EXPECT_EQ(toSingleColorData(bm, &info, out.data()), 0) << c.what;
        EXPECT_EQ(out, std::vector<unsigned char>(16, 0xEE)) << c.what;
    }
    std::vector<unsigned char> out(16, 0xEE);
    EXPECT_EQ(toSingleColorData(nullptr, &good, out.data()), 0) << "GetBitmapBits copies nothing";
    // A failed copy must be noticed before any dots are written; otherwise the output would hold
    // dots made from an unfilled buffer.
    EXPECT_EQ(out, std::vector<unsigned char>(16, 0xEE));
    EXPECT_EQ(toSingleColorData(bm, nullptr, out.data()), 0);
    DeleteObject(bm);
}

// ---- the DLL --------------------------------------------------------------------

TEST(Exports, TheClassAndTheFunctionResolveInTheDll) {
    HMODULE dll = LoadLibraryW(L"posio.dll");
    ASSERT_NE(dll, nullptr);
    // The lookup goes by exact name. The class members have names in the Itanium C++ style, which
    // spell out the parameter types: in CreateSingleBitmapEiiPh, iiPh stands for int, int,
    // unsigned char*. Changing a parameter therefore changes the exported name, and programs
    // linked to the old one no longer find it. toSingleColorData is exported under its plain name.
    for (const char* sym :
         {"toSingleColorData", "_ZN12BitmapHelperC1Ev", "_ZN12BitmapHelperD1Ev", "_ZN12BitmapHelperaSERKS_",
          "_ZN12BitmapHelper8LoadFileEPKc", "_ZN12BitmapHelper8SaveFileEPKc", "_ZN12BitmapHelper11GetFileNameEv",
          "_ZN12BitmapHelper8GetWidthEv", "_ZN12BitmapHelper9GetHeightEv", "_ZN12BitmapHelper7GetSizeEv",
          "_ZN12BitmapHelper17GetNumberOfColorsEv", "_ZN12BitmapHelper7GetDataEv", "_ZN12BitmapHelper6GetRGBEv",
          "_ZN12BitmapHelper7GetInfoEv", "_ZN12BitmapHelper12DIBNumColorsEPh", "_ZN12BitmapHelper11PaletteSizeEPh",
          "_ZN12BitmapHelper16GetDibWidthBytesEv", "_ZN12BitmapHelper7IsValidEv",
          "_ZN12BitmapHelper18CreateSingleBitmapEiiPh", "_ZN12BitmapHelper19ConnectBitmapByDownEPS_"})
        EXPECT_NE(GetProcAddress(dll, sym), nullptr) << sym;
}
