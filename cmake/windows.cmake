# The cross build: posio.dll with its import libraries, the same objects as
# the static library posio_core for white-box tests, then tests, tools,
# benchmarks.
enable_language(RC)

# Doubles in SSE registers: x87 arithmetic keeps extra precision and changes
# truncated results of the gray formula.
set(POSIO_ARCH_FLAGS -msse2 -mfpmath=sse)
set(POSIO_SYSTEM_LIBS ws2_32 winspool setupapi iphlpapi advapi32 shlwapi shell32
    user32 gdi32 comdlg32 ole32 uuid)
# The C and C++ runtimes, libgcc and winpthread go into each binary, so the
# DLL imports nothing but system DLLs.
set(POSIO_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

set(POSIO_DEFINES UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

add_library(posio_obj OBJECT ${POSIO_PURE_SOURCES} ${POSIO_WIN_SOURCES})
target_include_directories(posio_obj PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(posio_obj PRIVATE POSIO_BUILDING ${POSIO_DEFINES})
# A section per function and per datum: the MSVC glue reads each virtual
# table out of the objects by its section.
target_compile_options(posio_obj PRIVATE ${POSIO_WARNINGS} ${POSIO_ARCH_FLAGS}
                       -ffunction-sections -fdata-sections)
include(${CMAKE_SOURCE_DIR}/src/util/entries.cmake)

include(${CMAKE_SOURCE_DIR}/cmake/exports.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/msvc.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/delayload.cmake)

add_library(posio SHARED $<TARGET_OBJECTS:posio_obj> ${POSIO_MSVC_SOURCES} ${POSIO_MSVC_DEF}
            ${POSIO_VERSION_RC})
set_target_properties(posio PROPERTIES PREFIX "" OUTPUT_NAME posio
                      IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
target_include_directories(posio PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
target_include_directories(posio INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>)
target_compile_definitions(posio PRIVATE POSIO_BUILDING ${POSIO_DEFINES})
target_compile_options(posio PRIVATE ${POSIO_WARNINGS} ${POSIO_ARCH_FLAGS})
posio_link_system_libs(posio)
target_link_options(posio PRIVATE ${POSIO_STATIC_RUNTIME} -Wl,--enable-stdcall-fixup)
posio_msvc_import_library(posio)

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
add_subdirectory(bindings)

# ---- install: what a host needs, and a CMake package ---------------------
# bin: posio.dll and the tools; lib: libposio.dll.a (mingw-w64 and clang's
# mingw target), posio.lib (Microsoft's linker), posio.def (every export,
# the MSVC names included); include/posio; lib/cmake/posio: find_package.
# A 64-bit build puts its files into bin/x64 and lib/x64 instead, so that
# both builds install into one tree (the release archive); the headers and
# the package files are the same for both.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
# The targets files take names that neither one's pattern for its
# per-configuration files (posioTargets-*.cmake) matches.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(arch_dir /x64)
  set(targets_file posioTargetsX64.cmake)
else()
  set(arch_dir "")
  set(targets_file posioTargets.cmake)
endif()
set(bin_dir ${CMAKE_INSTALL_BINDIR}${arch_dir})
set(lib_dir ${CMAKE_INSTALL_LIBDIR}${arch_dir})
install(TARGETS posio EXPORT posioTargets
        RUNTIME DESTINATION ${bin_dir}
        ARCHIVE DESTINATION ${lib_dir}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES $<TARGET_FILE_DIR:posio>/posio.lib ${POSIO_MSVC_DEF} DESTINATION ${lib_dir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/posio DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(tool posio_cli posio_sim)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${bin_dir})
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT posioTargets NAMESPACE posio:: FILE ${targets_file}
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/posio)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/posioConfig.cmake.in
    ${CMAKE_BINARY_DIR}/posioConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/posio)
# Either kind of host may use the package: the configuration picks the part.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/posioConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/posioConfig.cmake ${CMAKE_BINARY_DIR}/posioConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/posio)
