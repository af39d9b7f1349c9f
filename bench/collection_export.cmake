# Collection exports: 20 systems of 5,000 games each to a workbook and to
# an HTML page, over real system databases.
add_executable(bench_collection_export ${CMAKE_CURRENT_SOURCE_DIR}/collection_export_bench.cpp)
target_link_libraries(bench_collection_export PRIVATE vlm_desktop_app vlm::dep::fmt)
