# The desktop's interface thread at 1,000,000 games for the actions whose
# work moved off it: opening a system (its settings written, the playing
# preview stopped), the end of a 100,000-game multi-edit and of a
# 100,000-game deletion, and a search key's suggestions; each beside the
# frame that does nothing, in one run.
if(TARGET vlm_desktop_game_list AND TARGET vlm_desktop_app)
  add_executable(bench_desktop_speed ${CMAKE_CURRENT_SOURCE_DIR}/desktop_speed_bench.cpp)
  target_link_libraries(bench_desktop_speed PRIVATE vlm_desktop_game_list vlm_desktop_app vlm_desktop_panels vlm_desktop_video vlm::dep::fmt)
endif()
