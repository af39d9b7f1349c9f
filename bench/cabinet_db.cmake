# Cabinet game database: wheel list of a 50,000-game system (cold and warm),
# the game details read, and what a filter key costs the interface thread.
if(TARGET vlm_shell AND TARGET vlm_desktop_db)
  add_executable(bench_cabinet_db ${CMAKE_CURRENT_SOURCE_DIR}/cabinet_db_bench.cpp)
  target_link_libraries(bench_cabinet_db PRIVATE vlm_shell vlm_core vlm_desktop_db benchmark::benchmark)
endif()
