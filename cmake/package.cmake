# The Debian package: `cpack -G DEB` in a build directory (see the README).
# It holds what `cmake --install` puts under /usr: bin/dizscrub, the archivers
# under libexec/dizscrub/dos/, the manual page, the copyright file, the
# example word file and the examples of a nightly run; and the changelog made
# from CHANGELOG.md.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example word file, and a nightly run over the whole file area for cron
# and for a systemd timer, which the sysop copies into /etc.
install(FILES ${PROJECT_SOURCE_DIR}/examples/tags ${PROJECT_SOURCE_DIR}/examples/dizscrub.cron
              ${PROJECT_SOURCE_DIR}/examples/dizscrub.service
              ${PROJECT_SOURCE_DIR}/examples/dizscrub.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
set(CPACK_PACKAGE_NAME dizscrub)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "takes the group tags out of the descriptions in a BBS file area")
# The extended description, in lines short enough for a package manager.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Archives that travel between bulletin boards carry a short description,"
  "file_id.diz, and the boards and courier groups that pass an archive on add"
  "their advertising lines (group tags) to it. dizscrub visits every matching ZIP"
  "archive in a file area, takes the description out, drops the pieces that"
  "carry a tag, gives the description back its old date and time and puts it"
  "back, carrying every other byte of the archive as it is."
  ""
  "The two archivers it runs ship with it; any program taking the same"
  "arguments can stand in for them.")
set(DIZSCRUB_PACKAGE_CONTACT "dizscrub maintainers <dizscrub@invalid>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${DIZSCRUB_PACKAGE_CONTACT}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The programs without their compilers' notes, the manual pages compressed,
# lintian's overrides and the changelog.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-docs.cmake)
set(CPACK_DIZSCRUB_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_DIZSCRUB_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
set(CPACK_DIZSCRUB_OBJCOPY ${CMAKE_OBJCOPY})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
