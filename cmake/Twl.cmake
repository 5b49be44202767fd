# Project-wide compile flags and the helpers every module uses.

add_compile_options(-Wall -Wextra)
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

# twl_test(<target> SOURCES ... [DEPS ...] [LABEL unit|e2e|ui] [ENV ...])
# A GoogleTest executable; every test case becomes one CTest test with the label.
function(twl_test name)
  if(NOT TWL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
               ENVIRONMENT "TWL_SOURCE_DIR=${PROJECT_SOURCE_DIR};TWL_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENV}")
endfunction()

# twl_bench(<target> SOURCES ... [DEPS ...]): a Google Benchmark program under bench/.
function(twl_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
