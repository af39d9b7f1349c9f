# The desktop's text list scrolled one column per frame over 45,000 games.
# Needs a display (xvfb-run).
if(TARGET vlm_desktop_game_list)
  add_executable(bench_game_list_scroll ${CMAKE_CURRENT_SOURCE_DIR}/game_list_scroll_bench.cpp)
  target_link_libraries(bench_game_list_scroll PRIVATE vlm_desktop_game_list vlm_desktop_windows vlm::dep::epoxy)
endif()
