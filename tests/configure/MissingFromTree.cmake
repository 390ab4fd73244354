# Configures a copy of the source tree with one file taken out, and fails unless the configure
# step fails too and its message names what is missing.
#   cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -DPART=<path in the tree> -P MissingFromTree.cmake
foreach(variable SOURCE WORK MISSING)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "MissingFromTree.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/source)
# Everything but build folders and the version control's own.
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build.*|\\..*)$")
    file(COPY ${SOURCE}/${entry} DESTINATION ${WORK}/source)
  endif()
endforeach()
if(NOT EXISTS ${WORK}/source/${MISSING})
  message(FATAL_ERROR "${MISSING} is not in the source tree: nothing to take out")
endif()
file(REMOVE ${WORK}/source/${MISSING})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja -DTARVESSA_BUILD_BENCHMARKS=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${WORK})

# A folder's CMakeLists.txt is named by its folder, an included file by itself.
string(REGEX REPLACE "CMakeLists\\.txt$" "" named "${MISSING}")
set(expected "${named} is missing, and the build needs it")
if(result EQUAL 0)
  message(FATAL_ERROR "The tree configured without ${MISSING}")
endif()
string(FIND "${errors}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The configure step failed without saying \"${expected}\":\n${errors}")
endif()
message(STATUS "${expected}: said")
