# Cabinet search: a global search over 50 systems and 100,000 games, as run
# after each key of the on-screen keyboard, and the share of it spent
# opening the databases.
if(TARGET vlm_shell AND TARGET vlm_desktop_db)
  add_executable(bench_search ${CMAKE_CURRENT_SOURCE_DIR}/search_bench.cpp)
  target_link_libraries(bench_search PRIVATE vlm_shell vlm_core vlm_desktop_db vlm_common benchmark::benchmark)
endif()
