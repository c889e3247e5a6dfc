# VRL_SANITIZE=ON builds everything with AddressSanitizer (with LeakSanitizer) and UBSan, in a
# build folder of its own (scripts/test.sh --sanitize). Any undefined behaviour ends the test.
option(VRL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VRL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The same libraries carry the coverage counters libFuzzer steers by, so the fuzz targets that
  # drive whole screens link them instead of compiling the client a second time
  # (tests/fuzz/client). The counters cost the tests next to nothing.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize-coverage=inline-8bit-counters,pc-table)
  endif()
endif()

# The stand-ins for the outside parties (the fake servers, the development server) and the asset
# generators are not what the sanitizers check: built without them, they take a quarter less of the
# sanitizer build. The program's own code they run with stays instrumented in its own libraries.
function(vrl_unsanitized target)
  if(VRL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
