# Cross-compiles for 64-bit Windows (x64) with mingw-w64; a 64-bit Wine
# prefix runs its programs and the 32-bit ones.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(POSIO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
