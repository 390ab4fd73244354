if(TARVESSA_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TARVESSA_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARVESSA_SANITIZER STREQUAL "realtime")
  # Clang's RealtimeSanitizer: every function marked TV_REALTIME (platform/RealTime.h) stops the
  # program when it, or anything it calls, allocates, locks, sleeps or blocks.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
    message(FATAL_ERROR "TARVESSA_SANITIZER=realtime needs Clang 20 or later (e.g. -DCMAKE_CXX_COMPILER=clang++-22)")
  endif()
  add_compile_options(-fsanitize=realtime -fno-omit-frame-pointer)
  add_link_options(-fsanitize=realtime)
elseif(NOT TARVESSA_SANITIZER STREQUAL "")
  message(FATAL_ERROR "TARVESSA_SANITIZER must be thread, address, realtime or empty")
endif()

# The allocation-counting tests replace malloc; that cannot live beside a sanitizer runtime. Under
# the RealtimeSanitizer they build all the same: their counting scopes become real-time contexts
# that the sanitizer checks (tests/support/RealtimeScopes.cpp), and they are its tests.
if(TARVESSA_SANITIZER STREQUAL "" OR TARVESSA_SANITIZER STREQUAL "realtime")
  set(TARVESSA_CAN_COUNT_ALLOCATIONS ON)
else()
  set(TARVESSA_CAN_COUNT_ALLOCATIONS OFF)
endif()
