# MAME machine-list import: `mame -listxml | cat` against the whole import.
add_executable(bench_mame_import ${CMAKE_CURRENT_SOURCE_DIR}/mame_import_bench.cpp)
target_link_libraries(bench_mame_import PRIVATE vlm_desktop_import vlm_common vlm::dep::fmt)
