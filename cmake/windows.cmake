# The cross build: posio.dll with its import library, the same objects as the
# static library posio_core for white-box tests, then tests, tools, benchmarks.

# Doubles in SSE registers: x87 arithmetic keeps extra precision and changes
# truncated results of the gray formula.
set(POSIO_ARCH_FLAGS -msse2 -mfpmath=sse)
set(POSIO_SYSTEM_LIBS ws2_32 winspool setupapi iphlpapi advapi32 shlwapi shell32
    user32 gdi32 comdlg32 ole32 uuid)
# The C and C++ runtimes, libgcc and winpthread go into each binary, so the
# DLL imports nothing but system DLLs.
set(POSIO_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

add_library(posio_obj OBJECT ${POSIO_PURE_SOURCES} ${POSIO_WIN_SOURCES})
target_include_directories(posio_obj PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(posio_obj PRIVATE POSIO_BUILDING UNICODE _UNICODE
                           WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_compile_options(posio_obj PRIVATE ${POSIO_WARNINGS} ${POSIO_ARCH_FLAGS})

include(cmake/exports.cmake)
add_library(posio SHARED $<TARGET_OBJECTS:posio_obj> ${POSIO_DEF_FILE})
set_target_properties(posio PROPERTIES PREFIX "" OUTPUT_NAME posio
                      IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
target_include_directories(posio INTERFACE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(posio PRIVATE ${POSIO_SYSTEM_LIBS})
target_link_options(posio PRIVATE ${POSIO_STATIC_RUNTIME} -Wl,--enable-stdcall-fixup)

add_library(posio_core STATIC $<TARGET_OBJECTS:posio_obj>)
target_include_directories(posio_core PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(posio_core INTERFACE POSIO_STATIC UNICODE _UNICODE
                           WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_link_libraries(posio_core PUBLIC ${POSIO_SYSTEM_LIBS})

if(POSIO_TESTS)
  enable_testing()
  include(cmake/gtest.cmake)
  add_subdirectory(tests)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
  add_subdirectory(tools)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
