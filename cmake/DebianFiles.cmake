# Run by CPack on the files staged for the Debian package, before it packs them.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged_files)
    # Debian's way: the best compression, and no name or time stamp in the header.
    if(file MATCHES "/man/man[1-9]/[^/]+\\.[1-9]$" OR file MATCHES "/${CPACK_MARVEX_PACKAGE_DOC}/changelog\\.Debian$")
        execute_process(COMMAND ${GZIP} -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
    elseif(file MATCHES "/bin/[^/]+$")
        execute_process(COMMAND ${CPACK_MARVEX_STRIP} --remove-section=.comment --remove-section=.note "${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
