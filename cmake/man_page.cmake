# ostrel_install_man_page(<page> <section>): installs the man page <page>
# (a file beside the calling CMakeLists.txt) compressed, as Debian wants it,
# into man<section>. gzip -n leaves out the time stamp, so builds repeat.
find_program(OSTREL_GZIP gzip REQUIRED)

function(ostrel_install_man_page page section)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${OSTREL_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
        DEPENDS ${page}
        VERBATIM)
    string(REPLACE "." "_" target ${page})
    add_custom_target(${target}_man_page ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
