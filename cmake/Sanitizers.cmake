# VRL_SANITIZE=ON builds everything with AddressSanitizer (with LeakSanitizer) and UBSan, in a
# build folder of its own (scripts/test.sh --sanitize). Any undefined behaviour ends the test.
option(VRL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VRL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
