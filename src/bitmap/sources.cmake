list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bmp_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_buffer.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_color.cpp)
# The gray formula must round every double operation to IEEE double: no
# fused multiply-add, whatever the target.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/raster.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
