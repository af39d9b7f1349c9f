# The desktop's search field: one keystroke on a 45,000-game system, the
# interface thread's share (text change, row swap) and the time until the
# filtered rows show.
if(TARGET vlm_desktop_game_list AND TARGET vlm_desktop_app)
  add_executable(bench_search_keystroke ${CMAKE_CURRENT_SOURCE_DIR}/search_keystroke_bench.cpp)
  target_link_libraries(bench_search_keystroke PRIVATE vlm_desktop_game_list vlm_desktop_app vlm::dep::fmt)
endif()
