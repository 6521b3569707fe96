# The module definition of posio.dll: POSIO_DEF_FILE. 32-bit builds use
# src/exports/posio.def as it stands. 64-bit builds use a copy made here:
# their symbols carry no "@n" stdcall suffix, so the decorated names map to
# the plain symbols, and the names of posio-x64.def are added.
set(POSIO_DEF_FILE ${CMAKE_SOURCE_DIR}/src/exports/posio.def)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(x64_def ${CMAKE_SOURCE_DIR}/src/exports/posio-x64.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${POSIO_DEF_FILE} ${x64_def})
  file(READ ${POSIO_DEF_FILE} def)
  string(REGEX REPLACE "= *([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "= \\1" def "${def}")
  file(READ ${x64_def} extra)
  set(POSIO_DEF_FILE ${CMAKE_BINARY_DIR}/posio.def)
  # Written only when it changes, so that a new configure relinks nothing.
  posio_write_if_changed(${POSIO_DEF_FILE} "${def}\n${extra}")
endif()
