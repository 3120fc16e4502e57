# Shared build rules for the project's own targets.

set(ZJQ_WARNINGS -Wall -Wextra -Werror)
# GCC 12's optimizer reports std::string and std::optional code of libstdc++ as overlapping copies or
# uninitialised reads (known false positives); they stay warnings there instead of errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZJQ_WARNINGS -Wno-error=restrict -Wno-error=maybe-uninitialized)
endif()

# Package metadata note carrying the version, read back by the file version helpers.
set(ZJQ_PACKAGE_METADATA "{\"type\":\"zarvojq\",\"version\":\"${ZJQ_VERSION_TEXT}\"}")

function(zjq_warnings target)
  target_compile_options(${target} PRIVATE ${ZJQ_WARNINGS})
endfunction()

# zjq_static_library(NAME [RECURSE]): every .cpp of the current folder in one static library; with
# RECURSE, those of its subfolders too.
function(zjq_static_library name)
  cmake_parse_arguments(L "RECURSE" "" "" ${ARGN})
  if(L_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  zjq_warnings(${name})
endfunction()

# Stamps the version note into a program or library at link time.
function(zjq_stamp_version target)
  # -Xlinker keeps the JSON whole; -Wl, would split it at its commas.
  string(REPLACE "\"" "\\\"" escaped "${ZJQ_PACKAGE_METADATA}")
  target_link_options(${target} PRIVATE "SHELL:-Xlinker \"--package-metadata=${escaped}\"")
endfunction()

# zjq_test(NAME SOURCES... LIBS ...): one GoogleTest binary registered with CTest.
function(zjq_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZJQ_BUILD_DIR="${PROJECT_BINARY_DIR}"
    ZJQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  zjq_warnings(${name})
  include(GoogleTest)
  # A test that calls GTEST_SKIP (it needs root, or cannot run under the sanitizer of this build) is
  # reported as skipped, its reason in its output.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(zjq_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# zjq_folder_tests(NAME LIBS...): one test binary from every .cpp of the current folder.
function(zjq_folder_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    zjq_test(${name} SOURCES ${sources} LIBS ${ARGN})
  endif()
endfunction()
