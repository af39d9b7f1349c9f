# Every third-party library, found once and exposed as a vlm::dep::* target.
# The Debian packages behind them are installed by scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(EXPAT REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(VLM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(VLM_SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(VLM_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(VLM_EGL REQUIRED egl)
pkg_check_modules(VLM_IMGUI REQUIRED imgui)
pkg_check_modules(VLM_SQLITE REQUIRED sqlite3)
pkg_check_modules(VLM_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(VLM_WEBP REQUIRED libwebp)
pkg_check_modules(VLM_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(VLM_JPEG REQUIRED libjpeg)
pkg_check_modules(VLM_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(VLM_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(VLM_FRIBIDI REQUIRED fribidi)
pkg_check_modules(VLM_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(VLM_XLSX REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(VLM_X11 REQUIRED IMPORTED_TARGET x11 xrandr)
pkg_check_modules(VLM_XTST REQUIRED xtst)

# vlm_static_library(<name> <pkg-config prefix> <library> [<static dep> ...])
# vlm::dep::<name> links the library's static archive into the program,
# with the headers and flags pkg-config gives for a static link and the
# libraries the archive needs in turn: shared, but for those named after
# the library, linked as vlm::dep::<static dep>. Every shared library
# a program is linked with is loaded, and its symbols bound, before `main`,
# and lengthens every later symbol lookup: the GL driver's, made while the
# first window is created, too. Only for a library that nothing else in the
# programs' processes loads (SDL2, FreeType, HarfBuzz and the GL driver
# bring theirs), or there would be two copies of it in one process.
function(vlm_static_library name prefix lib)
  find_library(VLM_${prefix}_ARCHIVE NAMES lib${lib}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS})
  if(NOT VLM_${prefix}_ARCHIVE)
    message(FATAL_ERROR "no static archive lib${lib}.a for ${prefix}")
  endif()
  set(needs ${${prefix}_STATIC_LIBRARIES})
  list(REMOVE_ITEM needs ${lib})
  foreach(dep IN LISTS ARGN)
    list(TRANSFORM needs REPLACE "^${dep}$" vlm::dep::${dep})
  endforeach()
  add_library(vlm_dep_${name} INTERFACE)
  target_include_directories(vlm_dep_${name} SYSTEM INTERFACE ${${prefix}_STATIC_INCLUDE_DIRS})
  target_compile_options(vlm_dep_${name} INTERFACE ${${prefix}_STATIC_CFLAGS_OTHER})
  target_link_libraries(vlm_dep_${name} INTERFACE ${VLM_${prefix}_ARCHIVE} ${needs})
  add_library(vlm::dep::${name} ALIAS vlm_dep_${name})
endfunction()

pkg_check_modules(VLM_STB REQUIRED stb)
vlm_static_library(stb VLM_STB stb)
vlm_static_library(imgui VLM_IMGUI imgui stb)
vlm_static_library(sqlite VLM_SQLITE sqlite3)
vlm_static_library(webp VLM_WEBP webp)
vlm_static_library(jpeg VLM_JPEG jpeg)
vlm_static_library(fribidi VLM_FRIBIDI fribidi)
vlm_static_library(xtst VLM_XTST Xtst)

# fmt's and spdlog's compiled parts are built here, each in one source,
# from the definitions Debian ships in their headers: Debian has neither as
# a static archive, and as shared libraries they were two more objects
# loaded before every start. (Used as headers alone, spdlog would cost
# every source that includes it several times its compile time.)
add_library(vlm_dep_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/deps/fmt.cpp)
add_library(vlm_dep_spdlog STATIC ${CMAKE_CURRENT_LIST_DIR}/deps/spdlog.cpp)
target_compile_definitions(vlm_dep_spdlog PUBLIC SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL)
target_link_libraries(vlm_dep_spdlog PUBLIC vlm_dep_fmt Threads::Threads)

add_library(vlm_dep_x11 INTERFACE)
target_link_libraries(vlm_dep_x11 INTERFACE PkgConfig::VLM_X11 vlm::dep::xtst)
add_library(vlm_dep_asio INTERFACE)
target_compile_definitions(vlm_dep_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(vlm_dep_asio INTERFACE Threads::Threads)

add_library(vlm::dep::sdl2 ALIAS PkgConfig::VLM_SDL2)
add_library(vlm::dep::sdl2_mixer ALIAS PkgConfig::VLM_SDL2_MIXER)
add_library(vlm::dep::epoxy ALIAS PkgConfig::VLM_EPOXY)
add_library(vlm::dep::archive ALIAS PkgConfig::VLM_ARCHIVE)
add_library(vlm::dep::tiff ALIAS PkgConfig::VLM_TIFF)
add_library(vlm::dep::freetype ALIAS PkgConfig::VLM_FREETYPE)
add_library(vlm::dep::icu ALIAS PkgConfig::VLM_ICU)
add_library(vlm::dep::harfbuzz ALIAS PkgConfig::VLM_HARFBUZZ)
add_library(vlm::dep::xlsxwriter ALIAS PkgConfig::VLM_XLSX)
add_library(vlm::dep::x11 ALIAS vlm_dep_x11)
add_library(vlm::dep::fmt ALIAS vlm_dep_fmt)
add_library(vlm::dep::spdlog ALIAS vlm_dep_spdlog)
add_library(vlm::dep::pugixml ALIAS pugixml::static)
add_library(vlm::dep::asio ALIAS vlm_dep_asio)

# vlm_runtime_library(<name> <pkg-config prefix> <library file>)
# For a library the programs open while they run (platform/shared_library.h)
# instead of being linked with it: vlm::dep::<name>_runtime gives its
# headers and defines VLM_<NAME>_SONAME, the name to open it by, read from
# the library file pkg-config links with.
function(vlm_runtime_library name prefix file)
  set(path "")
  foreach(lib IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(base ${lib} NAME)
    if(base STREQUAL file)
      set(path ${lib})
    endif()
  endforeach()
  if(NOT path)
    message(FATAL_ERROR "${file} is not among the libraries of ${prefix}: ${${prefix}_LINK_LIBRARIES}")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \t\r\n]+)" found "${dump}")
  if(failed OR NOT found)
    message(FATAL_ERROR "no SONAME in ${path}")
  endif()
  string(TOUPPER ${name} upper)
  add_library(vlm_dep_${name}_runtime INTERFACE)
  target_include_directories(vlm_dep_${name}_runtime SYSTEM INTERFACE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(vlm_dep_${name}_runtime INTERFACE ${${prefix}_CFLAGS_OTHER})
  target_compile_definitions(vlm_dep_${name}_runtime INTERFACE VLM_${upper}_SONAME="${CMAKE_MATCH_1}")
  add_library(vlm::dep::${name}_runtime ALIAS vlm_dep_${name}_runtime)
endfunction()

vlm_runtime_library(sdl2_mixer VLM_SDL2_MIXER libSDL2_mixer.so)
vlm_runtime_library(archive VLM_ARCHIVE libarchive.so)
vlm_runtime_library(tiff VLM_TIFF libtiff.so)
vlm_runtime_library(freetype VLM_FREETYPE libfreetype.so)
vlm_runtime_library(harfbuzz VLM_HARFBUZZ libharfbuzz.so)
# EGL's library is only opened ahead for the GL loader (renderer.h).
vlm_runtime_library(egl VLM_EGL libEGL.so)
