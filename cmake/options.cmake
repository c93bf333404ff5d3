# Warnings and sanitizers for every target of the project.
function(tavrix_set_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TAVRIX_SANITIZE)
    # GCC 12 reports false maybe-uninitialized warnings inside <regex> and
    # <functional> once the sanitizers instrument them.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
