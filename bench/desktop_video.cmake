# The desktop's video player: first preview frame against ffmpeg alone, and
# the CPU a steady 320 x 240 preview costs.
add_executable(bench_desktop_video ${CMAKE_CURRENT_SOURCE_DIR}/desktop_video_bench.cpp)
target_link_libraries(bench_desktop_video PRIVATE vlm_desktop_video vlm_video vlm_common vlm::dep::fmt)
