# The Debian package of the launcher (scripts/package builds it with CPack).
# Only the install component "launcher" ships: the launcher, its desktop
# entry, icon, AppStream metadata and manual page, and the files Debian asks
# of every package. The test-only executables and the headless host install
# nothing.
include(GNUInstallDirs)

set(TESSARINE_PACKAGE_MAINTAINER "Tessarine <packages@tessarine.app>"
  CACHE STRING "Maintainer named by the Debian package")

install(FILES "${PROJECT_SOURCE_DIR}/packaging/app.tessarine.launcher.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT launcher)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT launcher)

# Debian wants the changelog and the manual page compressed with gzip -9n (no
# name or time inside, so the same text always gives the same bytes).
function(tessarine_gzip source destination)
  get_filename_component(name "${source}" NAME)
  set(compressed "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${compressed}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Couldn't compress ${source}: gzip said ${status}.")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  install(FILES "${compressed}" DESTINATION "${destination}" COMPONENT launcher)
endfunction()

# The changelog's newest entry must be this version, or the package would
# describe another release.
set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
file(STRINGS "${changelog}" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tessarine \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "The newest entry of packaging/changelog isn't version "
    "${PROJECT_VERSION}: add one for this release at its top.")
endif()
tessarine_gzip("${changelog}" "${CMAKE_INSTALL_DOCDIR}")
tessarine_gzip("${PROJECT_SOURCE_DIR}/packaging/tessarine.1" "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_PACKAGE_NAME tessarine)
set(CPACK_PACKAGE_VENDOR Tessarine)
set(CPACK_PACKAGE_CONTACT "${TESSARINE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "puts the Tessarine study plugin into Obsidian vaults")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessarine installs the Tessarine plugin into an Obsidian vault, switches it"
  "on and keeps it current; students without a vault can start from a small"
  "sample vault."
  "."
  "It brings Cerebrine, which shows the notes of a vault as a 3D graph of their"
  "links and copies a student's Canvas classes into the vault, now or every"
  "hour.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL launcher)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends comes from dpkg-shlibdeps, run by PackageDepends.cmake over the
# shipped files and the engine the launcher carries together; CPack's own run
# would add the shipped files' libraries a second time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
get_target_property(engine_dir tessarine-engine RUNTIME_OUTPUT_DIRECTORY)
get_target_property(engine_name tessarine-engine OUTPUT_NAME)
set(CPACK_TESSARINE_ENGINE "${engine_dir}/${engine_name}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake")

include(CPack)
