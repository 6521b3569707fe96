# The part of the cross toolchains that both architectures share; the
# toolchain file sets CMAKE_SYSTEM_PROCESSOR and POSIO_MINGW_TRIPLE first.
# The posix-thread mingw-w64 compilers: the win32-thread ones lack
# std::mutex, which GoogleTest needs. Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${POSIO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${POSIO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${POSIO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${POSIO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
