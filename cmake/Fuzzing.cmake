# FERROLINK_FUZZ builds the tree for libFuzzer: coverage instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer everywhere, so that the core code under a fuzz target is seen too.
if(FERROLINK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FERROLINK_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(FERROLINK_SANITIZE)
    message(FATAL_ERROR "FERROLINK_FUZZ brings its own sanitizers: leave FERROLINK_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
