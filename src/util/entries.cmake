# The entries of the plain exports (src/util/entry.h): from every plain
# function name of src/exports/posio.def, a header that renames the
# implementations to posio_impl_<name> in every file of posio_obj, and a
# file of one POSIO_ENTRY line per name that defines the exported symbols.
# A name added to posio.def gets its entry at the next configure; names
# with "=" (aliases, the decorated thread procedures) and DATA are left as
# they are. Included by cmake/windows.cmake once posio_obj exists.
set(def ${CMAKE_SOURCE_DIR}/src/exports/posio.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
file(STRINGS ${def} lines)
set(names "")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    list(APPEND names ${line})
  endif()
endforeach()

set(renames "")
set(entries "")
foreach(name IN LISTS names)
  string(APPEND renames "#define ${name} posio_impl_${name}\n")
  string(APPEND entries "POSIO_ENTRY(${name})\n")
endforeach()
set(gen ${CMAKE_BINARY_DIR}/entries)
set(header_text "// Made by src/util/entries.cmake from src/exports/posio.def.
#pragma once
#include \"posio/export.h\"
// The implementations are exported through their entries only.
#undef POSIO_FN
#define POSIO_FN(ret) POSIO_EXTERN_C ret POSIO_CALL
${renames}")
set(source_text "// Made by src/util/entries.cmake from src/exports/posio.def.
#include \"posio/posio.h\"
#include \"util/entry.h\"

${entries}")
# Written only when they change, so that a new configure rebuilds nothing.
foreach(pair "util/entry_names.h|header_text" "entries.cpp|source_text")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 var)
  set(old "")
  if(EXISTS ${gen}/${file})
    file(READ ${gen}/${file} old)
  endif()
  if(NOT old STREQUAL "${${var}}")
    file(WRITE ${gen}/${file} "${${var}}")
  endif()
endforeach()

target_sources(posio_obj PRIVATE ${gen}/entries.cpp)
target_include_directories(posio_obj BEFORE PRIVATE ${gen})
target_compile_options(posio_obj PRIVATE -include ${gen}/util/entry_names.h)
