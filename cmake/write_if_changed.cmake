# posio_write_if_changed(FILE CONTENT): writes CONTENT to FILE only when
# the file does not hold it already, so that a new configure or a pre-link
# step leaves an unchanged file, and what depends on it, alone. Works in
# script mode (cmake -P) too.
function(posio_write_if_changed file content)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
endfunction()
