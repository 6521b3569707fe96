list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/port_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_ids.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win_helpers.cpp)
