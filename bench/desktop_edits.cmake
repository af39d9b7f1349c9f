# The desktop's changes to one game (edit saved, game added, game deleted)
# on a 1,000,000-game system with RocketLauncher beside the program: the
# interface thread's wall time per frame against 16 ms while
# RocketLauncherUI's list is written in the background, and the peak memory
# that write adds.
if(TARGET vlm_desktop_game_list AND TARGET vlm_desktop_app)
  add_executable(bench_desktop_edits ${CMAKE_CURRENT_SOURCE_DIR}/desktop_edits_bench.cpp)
  target_link_libraries(bench_desktop_edits PRIVATE vlm_desktop_game_list vlm_desktop_app vlm_desktop_panels vlm::dep::fmt)
endif()
