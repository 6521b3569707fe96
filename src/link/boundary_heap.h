// The heap of objects that cross the DLL boundary: the process heap, which
// every module of the process shares whatever compiler and C runtime built
// it, so a host may delete what the library made and the other way round.
#pragma once

#include <windows.h>

#include <cstddef>

namespace posio {

inline void* boundary_alloc(std::size_t size) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}

inline void boundary_free(void* block) noexcept {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// The size that boundary_alloc was asked for.
inline std::size_t boundary_size(const void* block) noexcept {
    const SIZE_T n = HeapSize(GetProcessHeap(), 0, block);
    return n == static_cast<SIZE_T>(-1) ? 0 : n;
}

}  // namespace posio
