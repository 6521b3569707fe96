# posio.dll loads the system DLLs that only some of its calls need on the
# first call that needs them rather than with itself: a host that never
# prints to a queue or looks for USB printers does not pay for the spooler,
# the device-setup interface, the window and drawing DLLs or the shell at
# its start. Such a DLL is linked through a delay-import library made here
# from the toolchain's import library; every path into it asks
# posio::system_dll_ready() first (src/util/system_dll.h), so that a DLL
# the system cannot load fails that call with its own result instead of
# raising. Kernel32, the C runtime and advapi32 stay ordinary imports: the
# runtime needs the first two before anything runs, and the last one is in
# every process already.
#
# Included by cmake/windows.cmake: the list of those DLLs (POSIO_DELAYED)
# and what is made of it, and posio_link_system_libs(target).
# Run as a script (cmake -P) it makes one delay-import library:
#   -DNM= -DDLLTOOL= -DMACHINE= -DUNDERSCORE=0|1 -DIMPLIB= -DOUT=
# or, with -DKEEP=1 -DNM= -DOBJECTS=a|b|... -DOUT=, the list of linker
# options described at posio_link_system_libs.

include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)

if(CMAKE_SCRIPT_MODE_FILE AND KEEP)
  string(REPLACE "|" ";" objects "${OBJECTS}")
  execute_process(COMMAND ${NM} -u ${objects} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "U __imp_[^\n]+" imports "${symbols}")
  set(options "")
  foreach(line IN LISTS imports)
    string(SUBSTRING "${line}" 8 -1 stub)
    list(APPEND options "-Wl,-u,${stub}")
  endforeach()
  list(REMOVE_DUPLICATES options)
  list(JOIN options "\n" body)
  posio_write_if_changed(${OUT} "${body}\n")
  return()
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${DLLTOOL} --identify ${IMPLIB} OUTPUT_VARIABLE dll
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${NM} ${IMPLIB} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # Every function of the import library: "__imp_" and the symbol, which on
  # i686 carries one more leading underscore than the exported name.
  string(REGEX MATCHALL " I __imp_[^\n]+" imports "${symbols}")
  set(names "")
  foreach(line IN LISTS imports)
    # (Substrings, not a "^" expression: CMake applies that one repeatedly.)
    set(skip 9)
    if(UNDERSCORE)
      set(skip 10)
    endif()
    string(SUBSTRING "${line}" ${skip} -1 name)
    list(APPEND names "${name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names "\n" body)
  set(def ${OUT}.def)
  file(WRITE ${def} "LIBRARY \"${dll}\"\nEXPORTS\n${body}\n")
  # Made where it lives, by its bare name: dlltool names the library's
  # symbols after it, and they would carry the build folder into the DLL.
  get_filename_component(dir ${OUT} DIRECTORY)
  get_filename_component(name ${OUT} NAME)
  execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} -k -d ${def} -D ${dll} -y ${name}
                  WORKING_DIRECTORY ${dir} COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

# The DLLs loaded on first use, the one place they are written: each one's
# import library, its file and its name in posio::SystemDll.
set(POSIO_DELAYED
    ws2_32   ws2_32.dll   Winsock
    winspool winspool.drv Spooler
    setupapi setupapi.dll DeviceSetup
    iphlpapi iphlpapi.dll IpHelper
    shell32  shell32.dll  Shell
    shlwapi  shlwapi.dll  ShellPaths
    user32   user32.dll   Windows
    gdi32    gdi32.dll    Drawing)
# From it, at configure time:
#   POSIO_DELAYED_LIBS  the import libraries
#   POSIO_DELAYED_DLLS  their files, in the same order, for the tests that
#                       run without each one
#   ${POSIO_GENERATED_DIR}/util/system_dll_list.h  POSIO_SYSTEM_DLLS(X), an
#                       X(name, file) for each, which src/util/system_dll.h
#                       makes its names and files of
set(POSIO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
function(posio_delayed_lists)
  set(libs "")
  set(files "")
  set(entries "")
  list(LENGTH POSIO_DELAYED count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET POSIO_DELAYED ${i} lib)
    list(GET POSIO_DELAYED ${j} file)
    list(GET POSIO_DELAYED ${k} name)
    list(APPEND libs ${lib})
    list(APPEND files ${file})
    string(APPEND entries " \\\n    X(${name}, L\"${file}\")")
  endforeach()
  set(POSIO_DELAYED_LIBS ${libs} PARENT_SCOPE)
  set(POSIO_DELAYED_DLLS ${files} PARENT_SCOPE)
  posio_write_if_changed(${POSIO_GENERATED_DIR}/util/system_dll_list.h
    "// Generated from POSIO_DELAYED in cmake/delayload.cmake: do not edit.\n#pragma once\n\n#define POSIO_SYSTEM_DLLS(X)${entries}\n")
endfunction()
posio_delayed_lists()

function(posio_link_system_libs target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(machine i386:x86-64)
    set(underscore 0)
  else()
    set(machine i386)
    set(underscore 1)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/delayload)
  file(MAKE_DIRECTORY ${dir})
  set(delayed "")
  set(ordinary ${POSIO_SYSTEM_LIBS})
  get_property(made GLOBAL PROPERTY POSIO_DELAY_LIBS_MADE)
  foreach(lib IN LISTS POSIO_DELAYED_LIBS)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${lib}.a
                    OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${implib}" OR NOT EXISTS "${implib}")
      message(FATAL_ERROR "no import library lib${lib}.a for the delay-loaded ${lib}")
    endif()
    set(out ${dir}/lib${lib}_delay.a)
    list(APPEND delayed ${out})
    list(REMOVE_ITEM ordinary ${lib})
    if(made)
      continue()
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DMACHINE=${machine}
              -DUNDERSCORE=${underscore} -DIMPLIB=${implib} -DOUT=${out}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${implib} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Delay-import library for ${lib}" VERBATIM)
  endforeach()
  # The libraries are made once, by one target, for every target that links
  # them: two rules for the same files would run dlltool twice at once in
  # one folder, where each deletes the other's temporary objects.
  if(NOT made)
    add_custom_target(posio_delay_import_libs DEPENDS ${delayed})
    set_property(GLOBAL PROPERTY POSIO_DELAY_LIBS_MADE 1)
  endif()
  add_dependencies(${target} posio_delay_import_libs)
  if(underscore)
    # The 32-bit GNU ld drops the code of an import library's member when
    # nothing names its function symbol, as with calls through the
    # dllimport pointer, which the system headers declare; for a delay
    # import that code is what the pointer first points to, so the call
    # would jump to 0. Asking for every such function by name keeps it. The
    # names are read from the objects just before each link.
    set(keep ${dir}/${target}_keep.rsp)
    add_custom_command(TARGET ${target} PRE_LINK
      COMMAND ${CMAKE_COMMAND} -DKEEP=1 -DNM=${CMAKE_NM}
              "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:posio_obj>,|>" -DOUT=${keep}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      VERBATIM)
    target_link_options(${target} PRIVATE @${keep})
  endif()
  # The delay-import libraries first, so that they, not the ordinary
  # import libraries, resolve those DLLs' functions; then the helper that
  # loads a DLL on the first call into it.
  target_link_libraries(${target} PRIVATE ${delayed} delayimp ${ordinary})
endfunction()
