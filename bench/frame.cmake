# One normal cabinet frame (13 wheel slots, labels cached) at 1080p, CRT off
# and on. Needs a display (xvfb-run).
if(TARGET vlm_shell)
  add_executable(bench_frame ${CMAKE_CURRENT_SOURCE_DIR}/frame_bench.cpp)
  target_link_libraries(bench_frame PRIVATE vlm_shell benchmark::benchmark)
endif()
