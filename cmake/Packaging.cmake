# What "cmake --install" puts in place and the Debian package that CPack makes of it
# ("cpack -G DEB" in the build directory; scripts/package-check builds and checks it): the
# program, its manual page (gzipped), a bash completion, the README, the copyright and the
# changelog.  Paths follow GNUInstallDirs; the package installs under /usr.
include(GNUInstallDirs)

# The version "usrdef --version" prints; scripts/package-check checks that they agree.
set(USRDEF_PACKAGE_VERSION "2.0")
set(USRDEF_PACKAGE_MAINTAINER "USRDEF Maintainers <maintainers@usrdef.invalid>"
  CACHE STRING "The package's Maintainer field: a role address, not a person")

# Directories made on the way are rwxr-xr-x whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Compressed as Debian wants them: best compression, no file name or time stamp inside, so
# the same source gives the same bytes.
function(usrdef_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(USRDEF_MANPAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/usrdef.1.gz)
usrdef_gzip(${CMAKE_CURRENT_SOURCE_DIR}/doc/usrdef.1 ${USRDEF_MANPAGE_GZ})
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(USRDEF_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
usrdef_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${USRDEF_CHANGELOG_GZ})
add_custom_target(usrdef_install_files ALL DEPENDS ${USRDEF_MANPAGE_GZ} ${USRDEF_CHANGELOG_GZ})

install(TARGETS usrdef RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripping also drops the compilers' identification (.comment), as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/usrdef\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${USRDEF_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/usrdef.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME usrdef)
install(FILES README.md packaging/copyright ${USRDEF_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME usrdef)
set(CPACK_PACKAGE_VERSION ${USRDEF_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${USRDEF_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep users' default printers across a network printer update")
set(CPACK_PACKAGE_DESCRIPTION
  "In a network installation of WordPerfect 5.1 for DOS, running the network
setup program NWPSETUP resets every user's default printer to the master
user's. usrdef saves each user's default printer from the setup files
WP{xx}.SET before such an update and restores it afterwards. It also renames
printers, queues and .PRS files in all setup files from a change file, lists
the users who default to a printer, queue or .PRS file, and dumps the
structure of every setup file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # usrdef_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${USRDEF_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from dpkg-shlibdeps
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
