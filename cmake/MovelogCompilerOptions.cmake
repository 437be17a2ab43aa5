# Compiler options of every target: the warnings, and the two switches the
# CI run and the sanitizer preset turn on.
add_compile_options(-Wall -Wextra -Wpedantic)

# The CI run's one build: a warning fails it instead of scrolling past.
option(MOVELOG_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(MOVELOG_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# Address and undefined-behaviour sanitizers (preset "asan", ./dev test asan).
# Undefined behaviour stops the program at its first report, so a test
# cannot pass over one.
option(MOVELOG_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
if(MOVELOG_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
