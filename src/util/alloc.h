// The one allocation path for arrays the library hands to a caller, paired
// with the export ReleasePointer. Every subsystem that gives a caller an
// array it must release makes it with alloc_array, so that ReleasePointer
// always releases memory of the kind it expects. Pure: no Windows headers.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace posio {
namespace util {

// n zero-filled elements of a trivial type T, or null when memory runs out
// or n * sizeof(T) overflows. Release with ReleasePointer (or release_array).
template <class T>
T* alloc_array(std::size_t n) {
    static_assert(std::is_trivial<T>::value, "caller arrays hold plain data only");
    if (n == 0) n = 1;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    void* p = ::operator new[](n * sizeof(T), std::nothrow);
    if (!p) return nullptr;
    std::memset(p, 0, n * sizeof(T));
    return static_cast<T*>(p);
}

// What ReleasePointer does; null is ignored.
inline void release_array(void* p) { ::operator delete[](p); }

}  // namespace util
}  // namespace posio
