# The desktop's list reloads that are not keystrokes (clearing the filter,
# the "All systems" box) on a 100,000-game system: the interface thread's
# time per frame against 16 ms, and the time until the rows show.
if(TARGET vlm_desktop_game_list AND TARGET vlm_desktop_app)
  add_executable(bench_list_reload ${CMAKE_CURRENT_SOURCE_DIR}/list_reload_bench.cpp)
  target_link_libraries(bench_list_reload PRIVATE vlm_desktop_game_list vlm_desktop_app vlm_desktop_panels vlm::dep::fmt)
endif()
