# Video: time from start_player to the first frame in the player's slot,
# against ffmpeg's own time to its first frame on the same clip.
add_executable(bench_video ${CMAKE_CURRENT_SOURCE_DIR}/video_bench.cpp)
target_link_libraries(bench_video PRIVATE vlm_video vlm_common vlm::dep::fmt)
