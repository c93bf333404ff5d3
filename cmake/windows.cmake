# What the Windows build (cmake/mingw-w64-x86_64.cmake) uses in place of the
# Linux packages. nlohmann-json and stb are headers only: Debian's copies serve
# both builds, reached through a folder of links so that no other header of the
# host system is on the cross compiler's path. libdeflate and astcenc have no
# Windows build here: the PNG encoder deflates through zlib
# (src/imaging/deflate_zlib.cpp), and ASTC blocks are not decoded.
set(TAVRIX_PLATFORM win)

set(TAVRIX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TAVRIX_HOST_HEADERS})
foreach(dir nlohmann stb)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${TAVRIX_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${TAVRIX_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
set(STB_INCLUDE_DIRS ${TAVRIX_HOST_HEADERS})

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
set(TAVRIX_DEFLATE_ENGINE zlib)
set(TAVRIX_DEFLATE_INCLUDE_DIR "")
set(TAVRIX_DEFLATE_LIBRARY ZLIB::ZLIB)
set(TAVRIX_ASTC_DECODER astc_decode_none)
set(ASTCENC_INCLUDE_DIR "")
set(ASTCENC_LIBRARY "")

# Wide-character Windows calls throughout; nothing of the ANSI code page.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

enable_language(RC)

# What a user builds ships without debug info: after the link the debug
# sections move into <file>.debug beside the program or DLL, which keeps a debug
# link to it (gdb finds it there). A Debug build keeps them inside.
function(tavrix_windows_split_debug target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# The service's executable: a console program that exports its replay marker
# (tavrix.def) and carries its manifest (UTF-8 code page), at the top of the
# build folder, beside which the client finds it.
function(tavrix_windows_executable target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/tavrix.rc)
  target_link_options(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/tavrix.def)
  target_link_libraries(${target} PRIVATE user32 advapi32)
  tavrix_windows_split_debug(${target})
endfunction()
