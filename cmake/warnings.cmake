# The project's compiler warnings, on one INTERFACE target that every target
# built from this tree links PRIVATE where it is defined. With
# OSTREL_WARNINGS_AS_ERRORS=ON (CI) they fail the build.
option(OSTREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(ostrel_warnings INTERFACE)
target_compile_options(ostrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    $<$<BOOL:${OSTREL_WARNINGS_AS_ERRORS}>:-Werror>)

