# The libFuzzer build: configure a tree of its own with CC=clang CXX=clang++
# and -DTWL_FUZZ=ON (scripts/fuzz.sh does). Every library then carries the
# fuzzer's coverage instrumentation and the sanitizers, so the targets under
# fuzz/ see into all of the code they call.
if(NOT TWL_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TWL_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -O1 -g)
add_link_options(-fsanitize=address,undefined)
# The replay programs run as tests in this tree too.
enable_testing()
