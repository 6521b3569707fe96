# The status layer's decoder, also built natively.
list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/status_decode.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enet_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lpt_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job.cpp)
