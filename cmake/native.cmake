# The native build: the files that need no Windows, built with the host
# compiler under AddressSanitizer and UndefinedBehaviorSanitizer, with their
# tests and (with clang and POSIO_FUZZ) libFuzzer targets.
# POSIO_SANITIZE=OFF makes a plain build instead, which the emulated
# processors of tests/bitmap/cpu_matrix.sh run (a sanitizer build under
# qemu-user grows without bound).
option(POSIO_SANITIZE "Build the native code under ASan and UBSan" ON)
# A tree of its own for the tests that run the pure code on several threads
# (label "threads"): ThreadSanitizer cannot be combined with ASan.
option(POSIO_TSAN "Build the native code under ThreadSanitizer instead of ASan and UBSan" OFF)
if(POSIO_TSAN)
  set(POSIO_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer -g -O1)
elseif(POSIO_SANITIZE)
  set(POSIO_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
else()
  set(POSIO_SAN_FLAGS)
endif()

add_library(posio_pure STATIC ${POSIO_PURE_SOURCES})
# include/: the public records that need no Windows (posio/status.h).
target_include_directories(posio_pure PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_compile_options(posio_pure PUBLIC ${POSIO_SAN_FLAGS} PRIVATE ${POSIO_WARNINGS})
target_link_options(posio_pure PUBLIC ${POSIO_SAN_FLAGS})

# posio_fuzzer(NAME source): a libFuzzer target over the pure code.
function(posio_fuzzer name)
  if(POSIO_FUZZ)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE posio_pure)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

if(POSIO_TESTS)
  enable_testing()
  include(cmake/gtest.cmake)
  add_subdirectory(tests)
endif()

