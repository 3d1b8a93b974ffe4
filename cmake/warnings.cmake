# The project's compiler warnings, on one INTERFACE target that every target
# built from this tree links (ostrel_link_warnings at the end of the top-level
# CMakeLists.txt). With OSTREL_WARNINGS_AS_ERRORS=ON (CI) they fail the build.
option(OSTREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(ostrel_warnings INTERFACE)
target_compile_options(ostrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    $<$<BOOL:${OSTREL_WARNINGS_AS_ERRORS}>:-Werror>)

# Links ostrel_warnings into every compiled target defined in `dir` and the
# directories below it, so that a new target cannot be left without them.
function(ostrel_link_warnings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            target_link_libraries(${target} PRIVATE ostrel_warnings)
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        ostrel_link_warnings(${subdirectory})
    endforeach()
endfunction()
