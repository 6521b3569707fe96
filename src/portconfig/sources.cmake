list(APPEND POSIO_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settings_text.cpp)
list(APPEND POSIO_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/serial_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lpt_config.cpp)
