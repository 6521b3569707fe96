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

#include "util/widths.h"
#include <cstring>

namespace posio {

// Capacities of the host lists (bytes) and of the wide path list of
// getAllVorqalUSBPrinter (wide characters).
constexpr std::size_t kHostListBytes = 2600;
constexpr std::size_t kUsbPathListChars = 2600;

// Bytes of the buffer each name is converted into (terminator included).
constexpr std::size_t kConvertedNameBytes = kNameWidth;

// Names packed one after another, each followed by one NUL. add() writes
// name (len characters, no NUL among them) and its NUL at the current
// offset; false, with nothing written, when the two do not fit, and the
// list then takes no further names. Empty names are passed over (true,
// nothing written) when kSkipEmpty is set.
template <class Char, bool kSkipEmpty>
class PackedList {
public:
    PackedList(Char* buffer, std::size_t capacity) : buf_(buffer), cap_(capacity) {}

    bool add(const Char* name, std::size_t len) {
        if (full_) return false;
        if (kSkipEmpty && len == 0) return true;
        if (len >= cap_ - used_) {  // the name plus its NUL would pass the end
            full_ = true;
            return false;
        }
        std::memcpy(buf_ + used_, name, len * sizeof(Char));
        // The NUL is written although hosts pass a zero-filled buffer: a
        // host that reuses its buffer then still finds each name terminated.
        buf_[used_ + len] = Char(0);
        used_ += len + 1;
        ++count_;
        return true;
    }

    int count() const { return count_; }
    std::size_t used() const { return used_; }
    bool full() const { return full_; }

private:
    Char* buf_;
    std::size_t cap_;
    std::size_t used_ = 0;
    int count_ = 0;
    bool full_ = false;
};

// A host list: code page 936 names, empty ones passed over.
using HostList = PackedList<char, true>;
// The wide path list, each path with its terminator.
using WidePathList = PackedList<wchar_t, false>;

}  // namespace posio
