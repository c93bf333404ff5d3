# Warnings for every target of the project.
function(tavrix_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TAVRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Warnings and sanitizers for the code that runs inside the service's process:
# the service, the stand-in library it loads, and the unit tests of its code.
function(tavrix_set_target_options target)
  tavrix_set_warnings(${target})
  if(TAVRIX_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(TAVRIX_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if((TAVRIX_SANITIZE OR TAVRIX_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false maybe-uninitialized warnings inside <regex> and
    # <functional> once the sanitizers instrument them.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# The clients that start the service as a process of its own (the protocol
# tests, the benchmarks, the session tool) are compiled without the sanitizers'
# instrumentation, which would find only their own faults and costs the
# sanitizer trees most of their build time (a protocol test file takes four
# times as long with it). They are linked with the sanitizers' runtimes all the
# same, since some of them link libraries of the service's that have them.
function(tavrix_set_client_options target)
  tavrix_set_warnings(${target})
  if(TAVRIX_SANITIZE)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(TAVRIX_TSAN)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# Headers that nearly every file of a target includes, parsed once per target
# (the JSON library's costs about 2 s of CPU a file). Only for targets of many
# files, and not for the files compiled with options of their own.
function(tavrix_precompile_headers target)
  if(TAVRIX_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
