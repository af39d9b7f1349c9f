# Helpers shared by every component.
include(GoogleTest)

# Build cost. Libraries and test programs compile their sources in batches
# (one translation unit per batch), which parses the heavy shared headers
# once a batch instead of once a file.
option(VLM_UNITY "Compile libraries and tests in batches of sources" ON)
set(VLM_UNITY_BATCH 8 CACHE STRING "Sources per batch when VLM_UNITY is on")
# The test programs' own sources (cases, fixtures) are optimised less than
# the libraries they test: their long case bodies cost the optimiser most
# of the build's time, while what they exercise is built as shipped.
set(VLM_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of the test programs' own sources in optimised builds")

# Precompiled headers. The standard library, fmt and (in test programs)
# GoogleTest are parsed once per build instead of once per batch: three
# small targets hold the compiled headers, one per kind of target (the
# libraries at the build's optimisation, the test programs and the
# benchmarks at theirs), and every target of that kind reuses them. A
# compiler cache gains nothing from them and cannot cache what uses them,
# so they are off by default when the build has a compiler launcher.
if(CMAKE_CXX_COMPILER_LAUNCHER OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(vlm_pch_default OFF)
else()
  set(vlm_pch_default ON)
endif()
option(VLM_PCH "Compile the standard library, fmt and GoogleTest headers once per kind of target" ${vlm_pch_default})
set(VLM_PCH_HEADERS
  <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <string> <string_view> <system_error> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h>)

# vlm_pch_host(name [OPTIONS ...] [HEADERS ...]): the target whose
# precompiled headers the targets of one kind reuse (its compile options
# are theirs, or GCC would not take the compiled headers).
function(vlm_pch_host name)
  cmake_parse_arguments(ARG "" "" "OPTIONS;HEADERS;DEPS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled headers' own translation unit.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${VLM_PCH_HEADERS} ${ARG_HEADERS})
endfunction()

# vlm_use_pch(target host): the target's C++ sources start with the host's
# compiled headers.
function(vlm_use_pch target host)
  if(VLM_PCH AND TARGET ${host})
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

if(VLM_PCH)
  # GCC takes compiled headers only where the feature macros the C library
  # reads are those they were compiled with. Some packages' flags define
  # them (SDL's _REENTRANT; SDL_mixer's _DEFAULT_SOURCE and _XOPEN_SOURCE),
  # which C++ already implies through _GNU_SOURCE: every C++ source
  # defines them alike. A target whose flags still differ compiles its
  # headers as text and the build warns of it.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-D_REENTRANT;-D_DEFAULT_SOURCE;-D_XOPEN_SOURCE=600;-Wno-error=invalid-pch>")
  vlm_pch_host(vlm_pch_library)
  if(VLM_BUILD_TESTS)
    vlm_pch_host(vlm_pch_test OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:${VLM_TEST_OPTIMIZE}>
      HEADERS <gtest/gtest.h> <gmock/gmock.h> DEPS GTest::gmock)
  endif()
endif()

function(vlm_batch_sources target)
  if(NOT VLM_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${VLM_UNITY_BATCH})
  # Every batched source is an included file, so GCC takes each fixture in
  # an anonymous namespace for one declared in a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # Xlib's macros (Status, Bool, None, ...) would rename our own words in
  # the sources batched after it, and a single-header library's
  # implementation must be compiled once: those files compile alone. So
  # does the HTTP client: in a batch it would bring libcurl and its many
  # libraries into every program that uses a neighbour of it, and each
  # library costs the cabinet start-up time.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} alone LIMIT_COUNT 1
        REGEX "^#(include [<\"](X11/|.*x11|curl/|openssl/)|define [A-Z_]+_IMPLEMENTATION)")
      if(alone)
        set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# vlm_library(name SOURCES ... [DEPS ...])
# One static library per component.
function(vlm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vlm_batch_sources(${name})
  vlm_use_pch(${name} vlm_pch_library)
endfunction()

# vlm_test(name LABEL label SOURCES ... [DEPS ...] [TIMEOUT s] [PROCESSORS n])
# A GoogleTest executable whose cases are registered with CTest under the
# component's label. PROCESSORS is what one case keeps busy (a case that
# runs a whole program with its window, X server and decoders counts for
# several), so that `ctest -j N` never runs more at once than N can carry.
function(vlm_test name)
  if(NOT VLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;PROCESSORS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vlm_log_capture GTest::gmock GTest::gtest_main)
  vlm_batch_sources(${name})
  if(VLM_TEST_OPTIMIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:${VLM_TEST_OPTIMIZE}>)
  endif()
  vlm_use_pch(${name} vlm_pch_test)
  target_compile_definitions(${name} PRIVATE
    VLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VLM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Listing the cases runs the program; on a loaded machine, or under the
  # sanitizers, that takes far longer than the default 5 s.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS})
  # scripts/shuffled.sh runs every test program whole, in the folder CTest
  # runs its cases in: vlm_write_test_programs lists them, with the time a
  # case may take (the longest-running programs are started first).
  set_property(GLOBAL APPEND PROPERTY VLM_TEST_PROGRAMS
    "${CMAKE_CURRENT_BINARY_DIR}\t$<TARGET_FILE:${name}>\t${ARG_TIMEOUT}")
endfunction()

# Writes <build>/test_programs.txt: one line per test program, its working
# folder, its path and its cases' time limit in seconds, separated by tabs
# (read by scripts/shuffled.sh).
function(vlm_write_test_programs)
  if(NOT VLM_BUILD_TESTS)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY VLM_TEST_PROGRAMS)
  list(JOIN programs "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test_programs.txt CONTENT "${content}\n")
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

# vlm_fuzz(name SOURCES ... DEPS ...)
# A libFuzzer target over the component's own libraries, built with
# VLM_FUZZ (see scripts/fuzz.sh) as part of the vlm_fuzzers target.
function(vlm_fuzz name)
  if(NOT VLM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(vlm_fuzzers ${name})
endfunction()
