# Renderer: sprite frames on the GL driver, a transition under the CRT effect,
# batch building, image decoding by the asset workers. The frame and
# transition benchmarks need a display (xvfb-run).
add_executable(bench_renderer ${CMAKE_CURRENT_SOURCE_DIR}/renderer_bench.cpp)
target_link_libraries(bench_renderer PRIVATE vlm_renderer benchmark::benchmark)
