// Packing of the name lists handed to hosts, and of the wide path list.
// Pure: no Windows headers.
//
// A host list is a byte buffer of names, each followed by one NUL, the
// first at offset 0 and each further one right after the previous NUL. The
// host passes no size, so every list function has a fixed capacity that the
// header documents; a name is written only when it and its NUL fit whole,
// and the first name that does not fit ends the list, so the list holds the
// leading names in source order and nothing is written past the capacity.
#pragma once

#include <cstddef>

namespace posio {

// Capacities of the host lists (bytes) and of the wide path list of
// getAllVorqalUSBPrinter (wide characters).
constexpr std::size_t kHostListBytes = 2600;
constexpr std::size_t kUsbPathListChars = 2600;

// Bytes of the buffer each name is converted into (terminator included).
constexpr std::size_t kConvertedNameBytes = 260;

class HostList {
public:
    HostList(char* buffer, std::size_t capacity) : buf_(buffer), cap_(capacity) {}

    // Writes name (len bytes, no NUL among them) and a NUL at the current
    // offset. An empty name is passed over (true, nothing written). false,
    // with nothing written, when the name and its NUL do not fit; the list
    // then takes no further names.
    bool add(const char* name, std::size_t len);

    int count() const { return count_; }
    std::size_t used() const { return used_; }
    bool full() const { return full_; }

private:
    char* buf_;
    std::size_t cap_;
    std::size_t used_ = 0;
    int count_ = 0;
    bool full_ = false;
};

// The same packing for wide paths, terminator included in each entry.
class WidePathList {
public:
    WidePathList(wchar_t* buffer, std::size_t capacity) : buf_(buffer), cap_(capacity) {}
    bool add(const wchar_t* path, std::size_t len);
    int count() const { return count_; }
    std::size_t used() const { return used_; }

private:
    wchar_t* buf_;
    std::size_t cap_;
    std::size_t used_ = 0;
    int count_ = 0;
    bool full_ = false;
};

}  // namespace posio
