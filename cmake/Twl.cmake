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
# The compiler hands its assembly to the assembler through a pipe instead of
# temporary files in TMPDIR (four jobs of the sanitizer build held up to 90 MB
# of them there at once): a full /tmp does not fail the build.
add_compile_options(-pipe)

# lld links the large sanitizer test programs several times faster than the
# system's default linker (scripts/setup.sh installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TWL_HAVE_LLD)
if(TWL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitizer build keeps line tables (-g1): its reports name file and line
# of every frame, at two thirds of the compile time of full debug info.
# TWL_FULL_DEBUG_INFO=ON keeps variables and types for a debugger.
option(TWL_FULL_DEBUG_INFO "Full debug info (-g) in the sanitizer build" OFF)
if(TWL_SANITIZE)
  if(TWL_FULL_DEBUG_INFO)
    set(_twl_debug_info -g)
  else()
    set(_twl_debug_info -g1)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1 ${_twl_debug_info})
  add_link_options(-fsanitize=address,undefined)
  # Debug sections zlib-compressed in the objects and the programs (-gz: the
  # assembler's and the linker's --compress-debug-sections): the test build
  # takes less disk; both symbolizers the sanitizers use read them.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-gz TWL_HAVE_GZ)
  check_linker_flag(CXX -gz TWL_HAVE_LINK_GZ)
  if(TWL_HAVE_GZ AND TWL_HAVE_LINK_GZ)
    add_compile_options(-gz)
    add_link_options(-gz)
  endif()
  # Its programs are linked at a fixed address: the sanitizers' data (source
  # locations, type descriptors, global redzones) holds close to a million
  # pointers, which a position-independent program must relocate at every
  # start, a third of the start-up of each of the test suite's processes.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# Unity builds: a project target compiles its sources TWL_UNITY_BATCH at a
# time, each batch one compiler run over a generated file that includes them.
# Headers (Qt, GoogleTest, the project's own) are then parsed and their
# templates instantiated once per batch instead of once per file.
# Files of one batch share a translation unit, so two of them may not both
# define one file-local name (an anonymous-namespace helper, a static
# function, a namespace-scope constexpr). When a new file clashes with a
# neighbour the compiler names both definitions (a macro of one file can also
# break the next). Mend it by renaming the file-local name in a file you own,
# or add the file the compiler complains about to TWL_UNITY_ALONE below (it
# then compiles alone, in every target that has it; the batches after it
# shift, so build the target again), or the whole target to
# TWL_UNITY_OFF_TARGETS. TWL_UNITY=OFF compiles every file alone (as the fuzz
# build always does), which also shows whether a file includes all it uses.
option(TWL_UNITY "Compile each project target's sources in batches (unity build)" ON)
set(TWL_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Files compiled alone, outside the batches (paths from the top of the tree).
set(TWL_UNITY_ALONE
  app/core/tests/data_file_test.cpp
  managers/hw_config.cpp
  managers/ndis_xp_mgr.cpp
  managers/secret_store.cpp
  managers/tests/dev_mgr_test.cpp
  managers/tests/wifi_mgr_test.cpp
  modem/agent/session/brenvik_api_more.cpp
  modem/agent/session/brenvik_states.cpp
  modem/data/ems_lib.cpp
  modem/data/gsm_alphabet.cpp
  modem/data/tests/pbk_csv_test.cpp
  modem/data/tests/pbk_name_test.cpp
  modem/data/tests/phonebook_item_test.cpp
  modem/link/at_senders_call.cpp
  modem/link/at_senders_network.cpp
  modem/link/at_senders_packet.cpp
  modem/link/at_senders_services.cpp
  modem/link/connection_network.cpp
  modem/link/tests/connection_power_e2e_test.cpp
  modem/link/tests/engine_e2e_test.cpp
  modem/link/tests/pty_modem.cpp
  modem/link/tests/senders_services_test.cpp
  modem/link/urc_calls.cpp
  pages/call/phone_panel.cpp
  pages/call/tests/ussd_session_test.cpp
  pages/message/message_reader.cpp
  pages/message/sms_list.cpp
  pages/message/tests/message_page_ui_test.cpp
  pages/message/tests/message_widgets_ui_test.cpp
  pages/phonebook/contact_ops.cpp
  pages/phonebook/tests/contact_list_test.cpp
  pages/phonebook/tests/pbk_core_test.cpp
  pages/phonebook/tests/phonebook_core_test.cpp
  pages/settings/tests/settings_page_ui_test.cpp
  platform/imaging/decode_png.cpp
  platform/tests/msg_window_test.cpp
)
# Targets made outside twl_module and twl_test that are batched too.
set(TWL_UNITY_EXTRA_TARGETS skerrow_obj ovilan_core)
# Targets whose files all compile alone: too many of their files define the
# same file-local names.
set(TWL_UNITY_OFF_TARGETS
)

function(_twl_unity target)
  if(TWL_UNITY AND NOT TWL_FUZZ AND NOT target IN_LIST TWL_UNITY_OFF_TARGETS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TWL_UNITY_BATCH})
    get_target_property(sources ${target} SOURCES)
    foreach(f IN LISTS TWL_UNITY_ALONE)
      if("${PROJECT_SOURCE_DIR}/${f}" IN_LIST sources)
        set_source_files_properties("${PROJECT_SOURCE_DIR}/${f}" TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# Applied once the tree is configured, so that sources a module folder adds
# with target_sources are batched too.
function(_twl_unity_all)
  get_property(targets GLOBAL PROPERTY TWL_TARGETS)
  foreach(t IN LISTS TWL_UNITY_EXTRA_TARGETS)
    if(TARGET ${t})
      list(APPEND targets ${t})
    endif()
  endforeach()
  foreach(t IN LISTS targets)
    _twl_unity(${t})
  endforeach()
endfunction()
if(TWL_UNITY AND NOT TWL_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _twl_unity_all)
endif()

# twl_module(<target> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# One static library per module folder; its headers are included by path
# from the repository root ("platform/trace.h", "modem/link/comm_module.h").
function(twl_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  set_property(GLOBAL APPEND PROPERTY TWL_TARGETS ${name})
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
  set_property(GLOBAL APPEND PROPERTY TWL_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${T_DEPS} twl_test_main)
  # GCC 12 (Debian 12's compiler) at -O2 and above reports false
  # -Warray-bounds, -Wstringop-overflow, -Wstringop-overread and
  # -Wmaybe-uninitialized inside the inlined code of std::vector and
  # std::string, where tests build their data from literals and insert or
  # append it (a vector filled from an initializer list, a string made with
  # operator+); which lines it picks changes with the inlining. They are off
  # in the tests of optimized builds only: the program's code and the
  # sanitizer test build keep them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(quiet -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-maybe-uninitialized)
    target_compile_options(${name} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${quiet}>")
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The sanitizer build compiles the tests' own sources without optimisation:
  # they drive the libraries (which stay at -O1) and spend their time waiting
  # for them; -O0 compiles them in 10 to 20% less time than -Og, which takes
  # little more than half the time of -O1.
  if(TWL_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # The tests are listed once, when the program is linked (in parallel with
  # the rest of the build), not by every ctest run before its first test.
  # The slower labels start first, so their long tests do not stretch the
  # end of a parallel run.
  if(T_LABEL STREQUAL "unit")
    _twl_suite_tests(${name} ${T_LABEL} 1)
  else()
    if(T_LABEL STREQUAL "e2e")
      set(cost 3)
    else()
      set(cost 2)
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_MODE POST_BUILD
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${T_LABEL} TIMEOUT 300 COST ${cost})
  endif()
endfunction()

# Unit tests: one CTest test per GoogleTest suite, which runs the suite's
# tests in one process. A unit test's own work takes milliseconds; the
# sanitizer runtime's start and exit (loading, leak scan) take most of a
# second, so one process per test made that start the bulk of the test run.
# Every test still runs and a failure names it in the output; `ctest -R`
# selects by suite name.
function(_twl_suite_tests name label cost)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_TARGET=${name}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
      -D CTEST_FILE=${ctest_file}
      -D LABEL=${label} -D TIMEOUT=300 -D COST=${cost}
      -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
      -P ${PROJECT_SOURCE_DIR}/cmake/twl_gtest_suites.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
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

# Precompiled headers: the standard library, Qt and GoogleTest headers nearly
# every unit includes are parsed once per target instead of once per unit.
# Which sets a target gets depends on what it links (Qt Widgets, Qt Test,
# GoogleTest), so that a unit never sees a header its target does not build
# against. Applied to every project target with enough compiler runs once
# the whole tree is configured (links added by module folders count). Off in
# the fuzz build, whose clang compile then also catches a missing include.
# Off by default: with the unity batches a target has few compiler runs left,
# and its precompiled header (80 to 100 MB on disk each) saved at most a tenth
# of a target's compile time, cost as much in others, and under a hundredth of
# the whole build's, while the test build's fourteen took 1.3 GB of its 4.5.
# TWL_PCH_QT adds the Qt headers in the widget layers (a fifth less compile
# time for a widget test unit); it is off until a whole tree has built with it.
option(TWL_PCH "Precompile the common standard library and GoogleTest headers" OFF)
option(TWL_PCH_QT "Precompile the common Qt headers too, in the widget layers" OFF)
set(TWL_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
    <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(TWL_PCH_QTCORE <QByteArray> <QDateTime> <QDir> <QFile> <QList> <QObject> <QString>
    <QStringList> <QTemporaryDir> <QTimer> <QVariant>)
set(TWL_PCH_QTWIDGETS <QApplication> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QPainter> <QWidget>)
# A precompiled header costs about as much as parsing its headers three or
# four times, so only a target with at least this many compiler runs (unity
# batches and files compiled alone) gets one.
set(TWL_PCH_MIN_RUNS 4)

# How many compiler runs build the given sources of a target.
function(_twl_compiler_runs target sources out)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    list(LENGTH sources n)
    set(${out} ${n} PARENT_SCOPE)
    return()
  endif()
  set(alone 0)
  set(batched 0)
  foreach(f IN LISTS sources)
    get_source_file_property(skip ${f} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      math(EXPR alone "${alone} + 1")
    else()
      math(EXPR batched "${batched} + 1")
    endif()
  endforeach()
  math(EXPR n "${alone} + (${batched} + ${TWL_UNITY_BATCH} - 1) / ${TWL_UNITY_BATCH}")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# Every target a target's compile sees headers of: its own links and the
# interface links of those, transitively.
function(_twl_compile_closure target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo "")
  endif()
  set(seen "")
  while(todo)
    list(POP_FRONT todo dep)
    if(dep MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    if(dep MATCHES "^\\$<TARGET_NAME_IF_EXISTS:([^>]+)>$")
      set(dep ${CMAKE_MATCH_1})
    endif()
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    # Imported targets found in a module folder are not seen from here: their
    # names count, their own links are not followed.
    if(NOT TARGET ${dep})
      continue()
    endif()
    get_target_property(more ${dep} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_twl_apply_pch)
  get_property(targets GLOBAL PROPERTY TWL_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    _twl_compiler_runs(${t} "${sources}" n)
    if(n LESS TWL_PCH_MIN_RUNS)
      continue()
    endif()
    _twl_compile_closure(${t} deps)
    set(headers ${TWL_PCH_STD})
    # Qt's headers bring its keyword macros (signals, slots, emit, foreach,
    # forever), which the interface layers use and lower layers may use as
    # plain names: only targets with widgets may get them precompiled.
    if(TWL_PCH_QT AND "Qt6::Widgets" IN_LIST deps)
      list(APPEND headers ${TWL_PCH_QTCORE} ${TWL_PCH_QTWIDGETS})
    endif()
    if("GTest::gtest" IN_LIST deps)
      list(APPEND headers <gtest/gtest.h>)
    endif()
    if(TWL_PCH_QT AND "Qt6::Test" IN_LIST deps AND "Qt6::Widgets" IN_LIST deps)
      list(APPEND headers <QTest>)
    endif()
    target_precompile_headers(${t} PRIVATE ${headers})
  endforeach()
endfunction()

if(TWL_PCH AND NOT TWL_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _twl_apply_pch)
endif()
