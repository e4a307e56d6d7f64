# The site pace in virtual time (pace_sim.*): a library the web tests and bench/pacer share.
# Included from both, as a tree built without its tests still builds the benchmarks.
if(NOT TARGET pace_sim)
  add_library(pace_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/pace_sim.cpp)
  target_include_directories(pace_sim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(pace_sim PUBLIC web norvel_settings)
endif()
