# Run by CPack once it has installed the files into its staging folder, before it packs
# them (CPACK_PRE_BUILD_SCRIPTS): what a Debian package holds beyond the install rules.
# - Manual pages are installed as written, which suits `cmake --install`; Debian wants each
#   compressed with gzip at its best ratio and without a time stamp, so that the same page
#   always gives the same bytes.
# - /usr/share/doc/<package> holds the copyright file (machine-readable format) and the
#   changelog; the version has no Debian revision, so the changelog is changelog.gz.
# - Programs and libraries are stripped as Debian's own tools strip them: the symbols and
#   the debugging information, and the .comment and .note sections that stripping alone
#   leaves. Debugging information stays in the build's own binaries, whatever the build
#   type.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

function(relay_gzip file)
    execute_process(COMMAND gzip -9 -n -f "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# ELF files, told by their first four bytes, wherever the install rules put them.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${CPACK_RELAY_PANEL_STRIP}" --remove-section=.comment
                                --remove-section=.note "${file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

file(GLOB_RECURSE pages LIST_DIRECTORIES false "${usr}/share/man/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS pages)
    relay_gzip("${page}")
endforeach()

set(plain_file OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_RELAY_PANEL_DEBIAN_DIR}/copyright" "${CPACK_RELAY_PANEL_DEBIAN_DIR}/changelog"
     DESTINATION "${doc}" FILE_PERMISSIONS ${plain_file})
relay_gzip("${doc}/changelog")
