# DirectB2S: reading a 3840 x 2160 backglass with 100 lamps from its file.
add_executable(bench_directb2s ${CMAKE_CURRENT_SOURCE_DIR}/directb2s_bench.cpp)
target_link_libraries(bench_directb2s PRIVATE vlm_directb2s vlm_b2s_writer benchmark::benchmark)
