set(VRL_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# One static library per folder; its sources are the folder's own .cpp files.
function(vrl_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VRL_WARNINGS})
endfunction()

# One test binary per library folder: tests/<folder>/*_test.cpp, labelled with the folder.
function(vrl_test_binary name label)
  cmake_parse_arguments(ARG "DISPLAY" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VRL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props LABELS ${label} ENVIRONMENT "VRL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # Parameterised cases carry their own names; the printed parameter bytes would only clutter them.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()
