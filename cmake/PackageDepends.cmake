# Run by cpack once the package's files are staged, before it makes the
# package: the Depends field, worked out by dpkg-shlibdeps from every ELF file
# the package ships and from the engine the launcher carries. The launcher
# holds the engine as data, where no tool can see it, and installs it for each
# student, so the engine's libraries (md4c, gumbo, WebKitGTK, libsecret,
# libcurl…) are the package's dependencies too. One run over all of them
# gives each library once, at the highest version any of them needs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(NOT EXISTS "${CPACK_TESSARINE_ENGINE}")
  message(FATAL_ERROR "The engine ${CPACK_TESSARINE_ENGINE} isn't built: build the tessarine target first.")
endif()
set(elf_files "${CPACK_TESSARINE_ENGINE}")
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${file}")
    endif()
  endif()
endforeach()

# dpkg-shlibdeps insists on a debian/control in the folder it runs in.
set(work "${CPACK_TEMPORARY_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibs_error RESULT_VARIABLE shlibs_status)
if(NOT shlibs_status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps couldn't tell the package's dependencies: ${shlibs_error}")
endif()
if(NOT shlibs MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps named no dependency for ${elf_files}.")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
