# Every target of ours builds with the same warnings, and a warning is a build error in every
# configure unless asked otherwise (the Debian package build does: see scripts/package.sh).
option(TARVESSA_WERROR "Treat warnings as errors" ON)

# Clang 20 and later report libstdc++ 12's own call of get_temporary_buffer (deprecated since
# C++17) inside std::stable_sort, at the line that sorts; with -Werror every stable sort would
# stop the build for a fault of the library's. Only a compiler and library that do that lose
# the warning about deprecated declarations.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-std=c++20 -Werror -Wdeprecated-declarations")
check_cxx_source_compiles([[
#include <algorithm>
#include <vector>
int main() {
    std::vector<int> values{2, 1};
    std::stable_sort(values.begin(), values.end());
    return values.front();
}]] TARVESSA_STABLE_SORT_IS_CLEAN)
unset(CMAKE_REQUIRED_FLAGS)

function(tarvessa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor;-Woverloaded-virtual>")
  if(NOT TARVESSA_STABLE_SORT_IS_CLEAN)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>")
  endif()
  if(TARVESSA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
