# The pieces that several subsystems share: TCP links, port names, serial
# set-up, bounded port transfers, the boundary heap and the timing record.
list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/port_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seams.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tcp_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_transfers.cpp)
