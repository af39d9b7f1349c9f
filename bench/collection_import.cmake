# Collection import: a generated 50,000-game HyperSpin list imported into a
# new system database.
add_executable(bench_collection_import ${CMAKE_CURRENT_SOURCE_DIR}/collection_import_bench.cpp)
target_link_libraries(bench_collection_import PRIVATE vlm_desktop_import vlm::dep::fmt)
