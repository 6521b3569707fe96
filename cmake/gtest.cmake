# GoogleTest from Debian's sources, built with the project's compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(WIN32)
  # With the project's architecture flags, but not its defines: GoogleTest
  # is built as its own project builds it.
  target_compile_options(gtest PRIVATE ${POSIO_ARCH_FLAGS})
endif()

# The harness runs the tests of the 32- and the 64-bit tree in one ctest,
# where names must be unique: each test of a 64-bit tree ends in "_x64".
# posio_test adds it; an add_test of its own appends ${POSIO_TEST_SUFFIX}
# to the test's name wherever it names the test.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(POSIO_TEST_SUFFIX _x64)
else()
  set(POSIO_TEST_SUFFIX "")
endif()

# posio_test(NAME src... [CORE] [DLL] [LIBS lib...])
#   CORE: links the static library (internal state reachable)
#   DLL:  needs posio.dll beside the test program (loaded at run time)
#   LOCKS: fixtures it must not share with a concurrent program (serial, cups, lpt)
function(posio_test name)
  cmake_parse_arguments(T "CORE;DLL" "" "LIBS;SOURCES;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE gtest gtest_main posio_fixtures ${T_LIBS})
  if(T_CORE)
    target_link_libraries(${name} PRIVATE posio_core)
  else()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  endif()
  if(WIN32)
    target_compile_definitions(${name} PRIVATE POSIO_DEF_FILE="${POSIO_DEF_FILE}")
    target_link_libraries(${name} PRIVATE posio_windows ${POSIO_SYSTEM_LIBS})
    if(T_DLL)
      add_dependencies(${name} posio)
    endif()
  endif()
  # One process per program: Wine process starts are slow.
  add_test(NAME ${name}${POSIO_TEST_SUFFIX} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name}${POSIO_TEST_SUFFIX} PROPERTIES TIMEOUT 600 LABELS wine)
  if(T_LOCKS)
    # Shared fixtures (a COM pair, the CUPS queue) serve one program at a
    # time, of either tree.
    set_tests_properties(${name}${POSIO_TEST_SUFFIX} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# posio_native_test(NAME src...): a test of the pure code, native only.
function(posio_native_test name)
  if(NOT WIN32)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE gtest gtest_main posio_pure)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS native)
  endif()
endfunction()
