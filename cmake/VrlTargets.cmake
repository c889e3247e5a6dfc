set(VRL_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Precompiled headers: most of each unit's compile time goes into the same standard and
# third-party headers. STD suits every target, JSON the ones that read JSON without a UI; APP adds
# what every target above `app` can reach (JSON, Dear ImGui, GLM); the *TEST sets add GoogleTest.
# Each set is compiled once, by a target of its own without definitions (a header made with a
# target's definitions would carry them into every other user), and reused by every target.
set(VRL_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <deque> <filesystem> <functional> <future>
    <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map>
    <utility> <vector>)
set(VRL_PCH_STD_TEST ${VRL_PCH_STD} <gtest/gtest.h>)
set(VRL_PCH_JSON ${VRL_PCH_STD} <nlohmann/json.hpp>)
set(VRL_PCH_APP ${VRL_PCH_JSON} <imgui.h> <glm/glm.hpp>)
set(VRL_PCH_TEST ${VRL_PCH_APP} <gtest/gtest.h>)
set(VRL_PCH_LIBS_STD Threads::Threads)
set(VRL_PCH_LIBS_STD_TEST Threads::Threads GTest::gtest)
set(VRL_PCH_LIBS_JSON Threads::Threads nlohmann_json::nlohmann_json)
set(VRL_PCH_LIBS_APP Threads::Threads nlohmann_json::nlohmann_json PkgConfig::IMGUI glm::glm)
set(VRL_PCH_LIBS_TEST ${VRL_PCH_LIBS_APP} GTest::gtest)
# UNSANITIZED: the target is built without the sanitizers (vrl_unsanitized), its header likewise.
function(vrl_precompile target set)
  cmake_parse_arguments(ARG "UNSANITIZED" "" "" ${ARGN})
  set(host vrl_pch_${set})
  if(ARG_UNSANITIZED AND VRL_SANITIZE)
    set(host vrl_pch_${set}_PLAIN)
    vrl_unsanitized(${target})
  endif()
  if(NOT TARGET ${host})
    set(source ${CMAKE_BINARY_DIR}/pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Only builds the precompiled header.\n")
    add_library(${host} OBJECT ${source})
    # -Wpedantic and -pthread change the predefined macros: the header and its users agree on both
    # (only some libraries bring -pthread with their flags).
    target_compile_options(${host} PRIVATE ${VRL_WARNINGS} -pthread)
    target_link_libraries(${host} PRIVATE ${VRL_PCH_LIBS_${set}})
    if(ARG_UNSANITIZED)
      vrl_unsanitized(${host})
    endif()
    set(headers)
    foreach(header IN LISTS VRL_PCH_${set})
      string(REPLACE ">" "$<ANGLE-R>" header "${header}")
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# One static library per folder; its sources are the folder's own .cpp files.
function(vrl_library name)
  cmake_parse_arguments(ARG "" "PCH" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VRL_WARNINGS})
  if(NOT ARG_PCH)
    set(ARG_PCH APP)
  endif()
  vrl_precompile(${name} ${ARG_PCH})
endfunction()

# One test binary per library folder: tests/<folder>/*_test.cpp, labelled with the folder.
function(vrl_test_binary name label)
  cmake_parse_arguments(ARG "DISPLAY" "PCH" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT VRL_SCREENSHOT_TESTS)
    list(FILTER sources EXCLUDE REGEX "screenshot_test\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VRL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_PCH)
    set(ARG_PCH TEST)
  endif()
  vrl_precompile(${name} ${ARG_PCH})
  set(props LABELS ${label} ENVIRONMENT "VRL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # Parameterised cases carry their own names; the printed parameter bytes would only clutter them.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
  # Read after the discovered tests: the few that take far longer than the rest get a limit of
  # their own (tests/long_tests.cmake).
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/tests/long_tests.cmake)
endfunction()
