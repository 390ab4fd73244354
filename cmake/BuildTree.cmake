# Everything in the tree is built: a folder or a file that is missing stops the configure step
# with its name, rather than leaving it (and whatever needs it) out without a word. The GUI,
# test, benchmark and sanitizer options are the only choices of what is built.

# Adds the folder `name` under the current one, which must hold a CMakeLists.txt.
function(tarvessa_add_folder name)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  if(NOT EXISTS ${folder}/CMakeLists.txt)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    message(FATAL_ERROR "${relative}/ is missing, and the build needs it: ${folder}/CMakeLists.txt does not exist.")
  endif()
  add_subdirectory(${name})
endfunction()

# Includes the file `name` of the current folder, which must exist. A macro, so that what the file
# defines is defined where it is included.
macro(tarvessa_include_file name)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    file(RELATIVE_PATH tarvessa_missing_file ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    message(FATAL_ERROR "${tarvessa_missing_file} is missing, and the build needs it.")
  endif()
  include(${CMAKE_CURRENT_SOURCE_DIR}/${name})
endmacro()
