# One 1024 x 768 frame of 200 gradient shapes and a bitmap fill; six theme players.
if(TARGET vlm_swf_runtime AND TARGET vlm_swf_writer)
  add_executable(bench_swf_runtime ${CMAKE_CURRENT_SOURCE_DIR}/swf_runtime_bench.cpp)
  target_link_libraries(bench_swf_runtime PRIVATE vlm_swf_runtime vlm_swf_writer benchmark::benchmark)
endif()
