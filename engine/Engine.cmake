# The engine: Application with its slot table, load meter and editor tick.
add_library(tv_engine STATIC
  Application.cpp
  ApplicationRealtime.cpp
  SlotTable.cpp
  LoadMeter.cpp
  TickThread.cpp
)
target_include_directories(tv_engine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tv_engine PUBLIC tv_audio tv_midi tv_instrument tv_platform Threads::Threads)
tarvessa_warnings(tv_engine)
