# Runs after cpack has built the packages (CPACK_POST_BUILD_SCRIPTS) and mends what CPack's
# -dbgsym packages get wrong, as dh_strip would make them: md5sums that name the staging
# folder instead of the installed path, debug files marked executable, and no documentation
# folder (Debian's point to the main package's, whose copyright and changelog cover them).
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "-dbgsym_.*\\.ddeb$")
    continue()
  endif()
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repair")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${root}"
                  COMMAND_ERROR_IS_FATAL ANY)

  file(STRINGS "${root}/DEBIAN/md5sums" sums)
  set(fixed "")
  foreach(line ${sums})
    string(REGEX REPLACE "^([0-9a-f]+)  /.*-dbgsym/" "\\1  " line "${line}")
    string(APPEND fixed "${line}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${fixed}")

  file(GLOB_RECURSE debug_files "${root}/usr/lib/debug/*.debug")
  foreach(debug_file ${debug_files})
    file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()

  file(STRINGS "${root}/DEBIAN/control" name_line REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" main "${name_line}")
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${main}" "${root}/usr/share/doc/${main}-dbgsym" SYMBOLIC)

  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip -z1 --build "${root}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
