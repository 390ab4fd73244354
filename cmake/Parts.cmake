# Every part of the program is built: a folder or a file that is missing stops the configure step
# with its name, rather than leaving the part (and whatever needs it) out without a word. The GUI,
# test, benchmark and sanitizer options are the only choices of what is built.

# Adds the folder `name` under the current one, which must hold a CMakeLists.txt.
function(tarvessa_add_part name)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  if(NOT EXISTS ${folder}/CMakeLists.txt)
    file(RELATIVE_PATH part ${PROJECT_SOURCE_DIR} ${folder})
    message(FATAL_ERROR "The part ${part}/ is missing: ${folder}/CMakeLists.txt does not exist.")
  endif()
  add_subdirectory(${name})
endfunction()

# Includes the file `name` of the current folder, which must exist. A macro, so that what the file
# defines is defined where it is included.
macro(tarvessa_include_part name)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    file(RELATIVE_PATH tarvessa_missing_part ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    message(FATAL_ERROR "The part ${tarvessa_missing_part} is missing.")
  endif()
  include(${CMAKE_CURRENT_SOURCE_DIR}/${name})
endmacro()
