# Cabinet game database: wheel list of a 50,000-game system (cold and warm)
# and the game details read.
add_executable(bench_cabinet_db ${CMAKE_CURRENT_SOURCE_DIR}/cabinet_db_bench.cpp)
target_link_libraries(bench_cabinet_db PRIVATE vlm_core vlm_desktop_db benchmark::benchmark)
