# Cabinet memory over a long attract run on generated full-HD themes (20
# systems, backgrounds of several sizes, three artwork movies each): resident
# memory sampled every 5 s. Needs a display of 1920 x 1080 (xvfb-run).
if(TARGET vlm_vizodu AND TARGET vlm_make_demo AND TARGET vlm_swf_writer)
  add_executable(bench_cabinet_soak ${CMAKE_CURRENT_SOURCE_DIR}/cabinet_soak_bench.cpp)
  target_link_libraries(bench_cabinet_soak PRIVATE vlm_common vlm_swf_writer vlm::dep::fmt)
  target_compile_definitions(bench_cabinet_soak PRIVATE VLM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_cabinet_soak vlm_vizodu vlm_make_demo)
endif()
