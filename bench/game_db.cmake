# Game database: list query and searches over a MAME-sized collection, and
# the desktop's list jobs on it with the rows they keep.
add_executable(bench_game_db ${CMAKE_CURRENT_SOURCE_DIR}/game_db_bench.cpp)
target_link_libraries(bench_game_db PRIVATE vlm_desktop_app vlm_desktop_db benchmark::benchmark)
