# The cabinet's frame at 1080p with and without a backglass window on the
# same display, its picture unchanged or drawn anew each frame. Needs a
# display (xvfb-run).
if(TARGET vlm_shell)
  add_executable(bench_backglass ${CMAKE_CURRENT_SOURCE_DIR}/backglass_bench.cpp)
  target_link_libraries(bench_backglass PRIVATE vlm_shell benchmark::benchmark)
endif()
