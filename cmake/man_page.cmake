# ostrel_install_gzipped(<file> <destination> <name>): installs <file> (beside
# the calling CMakeLists.txt) compressed, as Debian wants man pages and
# changelogs, as <destination>/<name>.gz. gzip -n leaves out the time stamp
# and the file name, so builds repeat.
# ostrel_install_man_page(<page> <section>): the same for a man page, into
# man<section>.
find_program(OSTREL_GZIP gzip REQUIRED)

function(ostrel_install_gzipped file destination name)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${OSTREL_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${compressed}
        DEPENDS ${file}
        VERBATIM)
    string(REPLACE "." "_" target ${name})
    add_custom_target(${target}_gzipped ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()

function(ostrel_install_man_page page section)
    ostrel_install_gzipped(${page} ${CMAKE_INSTALL_MANDIR}/man${section} ${page})
endfunction()
