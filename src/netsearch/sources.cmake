list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scramble.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_queue.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_ip.cpp)
