# Cabinet start-up: process start to the first presented frame on the full
# demo folder (as scripts/demo.sh lays it out) against a bare SDL2 + OpenGL window
# started in the same run; with --large on a plain demo folder and on a
# 100,000-game folder.
if(TARGET vlm_vizodu AND TARGET vlm_make_demo AND TARGET vlm_make_demo_theme)
  add_executable(bench_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
  target_link_libraries(bench_bare_window PRIVATE vlm::dep::sdl2)
  add_executable(bench_startup ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/display_hold.cpp)
  target_link_libraries(bench_startup PRIVATE vlm_common vlm::dep::x11 vlm::dep::fmt)
  target_compile_definitions(bench_startup PRIVATE VLM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_definitions(bench_startup PRIVATE VLM_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  target_compile_definitions(bench_startup PRIVATE VLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_startup vlm_vizodu vlm_make_demo vlm_make_demo_theme bench_bare_window)
endif()
