# Entering a 45,000-game system on a cabinet with 50 systems.
if(TARGET vlm_shell AND TARGET vlm_desktop_db)
  add_executable(bench_wheel ${CMAKE_CURRENT_SOURCE_DIR}/wheel_bench.cpp)
  target_link_libraries(bench_wheel PRIVATE vlm_shell vlm_desktop_db benchmark::benchmark)
endif()
