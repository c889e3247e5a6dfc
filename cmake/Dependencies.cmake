# Every dependency comes from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# Boost.Beast (header-only) carries the arena WebSocket.
find_package(Boost 1.74 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(glfw3 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
# Tests only: they write PNG and JPEG pictures of every kind the drawing's decoder reads.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(glm REQUIRED)
find_package(draco REQUIRED)
# Vulkan headers only (volk loads the loader at run time); glslang needs Threads found first.
find_package(Vulkan REQUIRED)
find_package(glslang CONFIG REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# glad is generated offline at configure time from the Debian generator.
set(VRL_GLAD_DIR ${CMAKE_BINARY_DIR}/gen/glad)
if(NOT EXISTS ${VRL_GLAD_DIR}/src/gl.c)
  execute_process(
    COMMAND /usr/bin/glad --api gl:core=3.3 --extensions "" --reproducible --out-path ${VRL_GLAD_DIR} c
    RESULT_VARIABLE glad_result OUTPUT_QUIET ERROR_VARIABLE glad_error)
  if(NOT glad_result EQUAL 0)
    message(FATAL_ERROR "glad generation failed: ${glad_error}")
  endif()
endif()
add_library(glad STATIC ${VRL_GLAD_DIR}/src/gl.c)
target_include_directories(glad SYSTEM PUBLIC ${VRL_GLAD_DIR}/include)
set_target_properties(glad PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Dear ImGui: core, stdlib helpers, freetype builder and the GLFW/OpenGL3 backends are in libimgui.a.
add_library(imgui_all INTERFACE)
target_link_libraries(imgui_all INTERFACE PkgConfig::IMGUI Freetype::Freetype glfw OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_definitions(imgui_all INTERFACE GLFW_INCLUDE_NONE)
