# The code a launch runs, side by side at the start of the program's text.
# The kernel maps a program's pages in runs of 64 KiB around each page it is
# first asked for, so a launch whose code is spread over the whole text makes
# nearly all of it resident. app/launch_functions.txt names those functions
# (written by scripts/launch-order); the linker script made from it puts their
# sections first, in an output section of their own, ahead of the rest of the
# text, after the C runtime's start-up code and the static initialisers, which
# every launch runs too. A function missing from the list is only placed among
# the rest, and a name that no longer exists matches nothing.
#
# Every function needs a section of its own for this: -ffunction-sections,
# added for the whole tree by the top-level CMakeLists.txt.
set(OSTREL_LAUNCH_FUNCTIONS "${PROJECT_SOURCE_DIR}/app/launch_functions.txt")
set(OSTREL_LAUNCH_ORDER_SCRIPT "${PROJECT_BINARY_DIR}/launch_order.ld")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${OSTREL_LAUNCH_FUNCTIONS}")

# A line that is not a symbol (a comment, say) is no name.
file(STRINGS "${OSTREL_LAUNCH_FUNCTIONS}" _launch_functions REGEX "^[A-Za-z0-9_.$]+$")
set(_launch_sections "")
foreach(_name IN LISTS _launch_functions)
    string(APPEND _launch_sections "    *(.text.${_name})\n")
endforeach()
# Written only when it changes, so that a new configure relinks nothing.
file(CONFIGURE OUTPUT "${OSTREL_LAUNCH_ORDER_SCRIPT}" @ONLY CONTENT
"/* Made from app/launch_functions.txt by cmake/launch_order.cmake. */
SECTIONS
{
  .text.launch :
  {
    *crt1.o(.text .text.*)
    *crtbegin*.o(.text .text.*)
    *libc_nonshared.a:(.text .text.*)
    *(.text.startup .text.startup.*)
${_launch_sections}  }
}
INSERT BEFORE .text;
")

# Links `target` for a lean launch: the launch's functions first (the script
# holds an INSERT command, so the linker keeps its default script and adds
# this to it), and its relative relocations packed (DT_RELR, glibc 2.36), a
# few pages fewer for the loader to read.
function(ostrel_link_for_launch target)
    target_link_options(${target} PRIVATE "LINKER:-T,${OSTREL_LAUNCH_ORDER_SCRIPT}"
        "LINKER:-z,pack-relative-relocs")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${OSTREL_LAUNCH_ORDER_SCRIPT}")
endfunction()
