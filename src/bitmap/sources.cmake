list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bmp_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_buffer.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_color.cpp)
# The gray formula must round every double operation to IEEE double: no
# fused multiply-add, whatever the target.
set(posio_raster_files raster.cpp raster_forms.cpp raster_sse2.cpp)
# The row forms beyond the baseline, each file with its own instruction
# set's flags and nothing wider (each asserts that it got them); the
# choice among them is made at run time (raster_forms.cpp). Per-file
# flags come after the target's (-msse2 -mfpmath=sse for 32-bit Windows).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  foreach(form "ssse3:-mssse3" "avx2:-mavx2" "avxvnni:-mavx2;-mavxvnni")
    string(REGEX REPLACE ":.*" "" name "${form}")
    string(REGEX REPLACE "^[^:]*:" "" flags "${form}")
    list(APPEND POSIO_PURE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_${name}.cpp)
    list(APPEND posio_raster_files raster_${name}.cpp)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/raster_${name}.cpp PROPERTIES COMPILE_OPTIONS "${flags}")
  endforeach()
endif()
foreach(f IN LISTS posio_raster_files)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/${f} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
endforeach()
