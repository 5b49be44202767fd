# Project-wide compile flags and the helpers every module uses.

add_compile_options(-Wall -Wextra)
# GCC 12 reports false -Wrestrict warnings inside std::string at -O3
# (GCC bug 105329); later compilers are quiet.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(TWL_WERROR)
  add_compile_options(-Werror)
endif()

if(TWL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1 -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# twl_module(<target> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# One static library per module folder; its headers are included by path
# from the repository root ("platform/trace.h", "modem/link/comm_module.h").
function(twl_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_DEPS})
endfunction()

# twl_test(<target> SOURCES ... [DEPS ...] [LABEL unit|e2e|ui])
# A GoogleTest executable; every test case becomes one CTest test with the label.
# Tests find the tree through the environment variables TWL_SOURCE_DIR and
# TWL_BINARY_DIR, which the shared test main sets.
function(twl_test name)
  if(NOT TWL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT TARGET twl_test_main)
    add_library(twl_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/test_main/test_main.cpp)
    target_link_libraries(twl_test_main PUBLIC GTest::gtest GTest::gmock Threads::Threads)
    target_compile_definitions(twl_test_main PRIVATE
      TWL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TWL_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} twl_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endfunction()

# twl_bench(<target> SOURCES ... [DEPS ...]): a Google Benchmark program under bench/.
function(twl_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# twl_glob_module(<target> [DEPS ...] [PUBLIC_DEPS ...] [TEST_DEPS ...])
# The usual module folder: every *.cpp beside the CMakeLists.txt is the library;
# tests/*_test.cpp build <target>_tests (label unit), tests/*_e2e_test.cpp build
# <target>_e2e_tests (label e2e) and tests/*_ui_test.cpp build <target>_ui_tests
# (label ui). Other *.cpp files under tests/ are shared test helpers linked into
# each of them. New files join on the next configure; no list to edit.
function(twl_glob_module name)
  cmake_parse_arguments(M "" "" "DEPS;PUBLIC_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT lib_sources)
    return()  # a folder that holds nothing yet
  endif()
  twl_module(${name} SOURCES ${lib_sources} DEPS ${M_DEPS} PUBLIC_DEPS ${M_PUBLIC_DEPS})
  file(GLOB all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  set(unit_tests "")
  set(e2e_tests "")
  set(ui_tests "")
  set(helpers "")
  foreach(f IN LISTS all_tests)
    if(f MATCHES "_e2e_test\\.cpp$")
      list(APPEND e2e_tests ${f})
    elseif(f MATCHES "_ui_test\\.cpp$")
      list(APPEND ui_tests ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND unit_tests ${f})
    else()
      list(APPEND helpers ${f})
    endif()
  endforeach()
  if(unit_tests)
    twl_test(${name}_tests SOURCES ${unit_tests} ${helpers} DEPS ${name} ${M_TEST_DEPS} LABEL unit)
  endif()
  if(e2e_tests)
    twl_test(${name}_e2e_tests SOURCES ${e2e_tests} ${helpers} DEPS ${name} ${M_TEST_DEPS} LABEL e2e)
  endif()
  if(ui_tests)
    twl_test(${name}_ui_tests SOURCES ${ui_tests} ${helpers} DEPS ${name} ${M_TEST_DEPS} LABEL ui)
  endif()
endfunction()
