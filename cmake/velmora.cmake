# Helpers shared by every component.
include(GoogleTest)

# vlm_library(name SOURCES ... [DEPS ...])
# One static library per component.
function(vlm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vlm_test(name LABEL label SOURCES ... [DEPS ...])
# A GoogleTest executable whose cases are registered with CTest under the
# component's label.
function(vlm_test name)
  if(NOT VLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VLM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# vlm_component(name LABEL label [DEPS ...] [TEST_DEPS ...])
# A component whose library sources are the folder's src/*.cpp and whose
# tests are tests/*_test.cpp, so several people can add files to it
# without touching its CMakeLists.txt.
function(vlm_component name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT sources)
    # Not started yet: an interface library keeps the name linkable.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  vlm_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  if(tests)
    vlm_test(${name}_tests LABEL ${ARG_LABEL} SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()
