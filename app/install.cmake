# What an installed Orvalis brings besides its programs (each installed by its own
# folder): a man page of each program made from its --help at build time, bash
# completion of their options, the AppStream metadata, and the Debian package
# (cpack -G DEB) of it all.
include(GNUInstallDirs)

set(_programs orvalis-batch orvalis-sweep)
if(TARGET orvalis)
  list(PREPEND _programs orvalis)
endif()
if(TARGET orvalis-serve)
  list(APPEND _programs orvalis-serve)
endif()

# Man pages: help2man (Debian's help2man) runs each program's --help and --version.
find_program(ORVALIS_HELP2MAN help2man)
set(_summary_orvalis "the window of a model of spatial competition with returns to scale")
set(_summary_orvalis-batch "run the Orvalis world without a window and write what happened")
set(_summary_orvalis-sweep "run an Orvalis experiment over parameters and seeds")
set(_summary_orvalis-serve "serve Orvalis runs")
if(ORVALIS_HELP2MAN)
  set(_pages)
  foreach(_program IN LISTS _programs)
    set(_page ${PROJECT_BINARY_DIR}/man/${_program}.1)
    add_custom_command(
      OUTPUT ${_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              ${ORVALIS_HELP2MAN} --no-info --no-discard-stderr --section 1 --name "${_summary_${_program}}"
              --source "Orvalis ${PROJECT_VERSION}" --manual "Orvalis" --output ${_page} $<TARGET_FILE:${_program}>
      DEPENDS ${_program}
      COMMENT "Man page of ${_program}"
      VERBATIM)
    list(APPEND _pages ${_page})
  endforeach()
  add_custom_target(orvalis_man_pages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: the man pages are not made")
endif()

# Bash completion: one script, found by bash-completion under each program's name.
foreach(_program IN LISTS _programs)
  install(FILES ${PROJECT_SOURCE_DIR}/app/orvalis-completion.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${_program})
endforeach()

if(TARGET orvalis)
  set(ORVALIS_METAINFO ${PROJECT_BINARY_DIR}/io.github.orvalis.Orvalis.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/app/orvalis.metainfo.xml ${ORVALIS_METAINFO} @ONLY)
  install(FILES ${ORVALIS_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The Debian package: the install above under /usr, its dependencies those of the
# libraries the programs link (dpkg-shlibdeps) and of the Python package.
set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvalis developers <orvalis@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "model of spatial competition with returns to scale")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvalis animates an exact model of markets competing for the cells of a field, with a window\n"
    "steered by scroll bars, the headless tools orvalis-batch and orvalis-sweep and a Python module.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries: the MPI launcher, the Tahoma face the window draws with and
# Qt's German texts for its own dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openmpi-bin, fonts-wine, qt6-translations-l10n")
if(ORVALIS_PYTHON_DEB_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${ORVALIS_PYTHON_DEB_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pandas")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-tqdm, python3-matplotlib")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
