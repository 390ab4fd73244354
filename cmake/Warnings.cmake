# Every target of ours builds with the same warnings, and a warning is a build error in every
# configure unless asked otherwise (the Debian package build does: see scripts/package.sh).
option(TARVESSA_WERROR "Treat warnings as errors" ON)

function(tarvessa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor;-Woverloaded-virtual>")
  if(TARVESSA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
