# Desktop start-up: process start to the first presented frame with a
# 45,000-game system as the current one.
if(TARGET vlm_desktop AND TARGET vlm_desktop_db)
  add_executable(bench_desktop_startup ${CMAKE_CURRENT_SOURCE_DIR}/desktop_startup_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/display_hold.cpp)
  target_link_libraries(bench_desktop_startup PRIVATE vlm_desktop_db vlm_common vlm::dep::x11 vlm::dep::fmt)
  target_compile_definitions(bench_desktop_startup PRIVATE VLM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_desktop_startup vlm_desktop)
endif()
