# What `cmake --install` puts where: the program, the Folvex library with its header and
# pkg-config file, the device access rule, the desktop entry, icons, AppStream metadata, the
# translations and the licence. Paths follow GNUInstallDirs so that packagers can move them.
# Debian and most packagers expect the documentation directory under the package's name.
set(CMAKE_INSTALL_DOCDIR "share/doc/penvora" CACHE PATH "Documentation (share/doc/penvora)")
include(GNUInstallDirs)

set(PENVORA_APP_ID "org.penvora.Penvora")
set(PENVORA_DIST_DIR "${PROJECT_SOURCE_DIR}/dist")

# The project's version is the one version: the change log's newest entry and the metadata's
# newest release must say it, or the package would contradict the program.
file(STRINGS ${PENVORA_DIST_DIR}/debian/changelog _penvora_changelog_top LIMIT_COUNT 1)
if(NOT _penvora_changelog_top MATCHES "^penvora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/debian/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
file(STRINGS ${PENVORA_DIST_DIR}/${PENVORA_APP_ID}.metainfo.xml _penvora_releases REGEX "<release ")
list(GET _penvora_releases 0 _penvora_release_top)
if(NOT _penvora_release_top MATCHES "version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "dist/${PENVORA_APP_ID}.metainfo.xml: the newest release is not version ${PROJECT_VERSION}")
endif()

# Outside the system's own prefix the dynamic linker does not know the library folder; the
# program then finds Folvex relative to itself. (Distribution packages use /usr and no RPATH.)
if(NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set_target_properties(penvora PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
install(TARGETS penvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS folvex
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT program NAMELINK_SKIP
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The unversioned link name and the header are for building against Folvex.
install(TARGETS folvex LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development NAMELINK_ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/document/folvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: absolute paths, whether GNUInstallDirs gave relative or absolute ones.
set(PENVORA_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
set(PENVORA_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/folvex.pc.in ${PROJECT_BINARY_DIR}/folvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/folvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
  return()
endif()

# The rule that gives the user at the seat access to the pen display. udev's own directory
# when the system says where it is (pkg-config udev), otherwise lib/udev under the prefix.
set(PENVORA_UDEV_DIR "" CACHE PATH "udev directory the device rule goes to (rules.d below it)")
if(NOT PENVORA_UDEV_DIR)
  pkg_get_variable(_udevdir udev udevdir)
  if(_udevdir AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(PENVORA_UDEV_DIR "${_udevdir}")
  else()
    set(PENVORA_UDEV_DIR "${CMAKE_INSTALL_PREFIX}/lib/udev")
  endif()
endif()
install(FILES ${PENVORA_DIST_DIR}/udev/70-penvora-tablet.rules
        DESTINATION ${PENVORA_UDEV_DIR}/rules.d COMPONENT program)

install(FILES ${PENVORA_DIST_DIR}/${PENVORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${PENVORA_DIST_DIR}/${PENVORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PENVORA_DIST_DIR}/icons/${size}x${size}/penvora.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()
install(FILES ${PENVORA_DIST_DIR}/icons/scalable/penvora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)

# The translations are compiled into the program as well; the installed copies are for
# translators and for tools that list what a program speaks.
install(FILES ${PENVORA_QM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/penvora/translations COMPONENT program)

# The manual page, compressed as man expects it.
find_program(PENVORA_GZIP gzip)
if(PENVORA_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/penvora.1.gz
    COMMAND ${PENVORA_GZIP} -9nc ${PENVORA_DIST_DIR}/penvora.1 > ${PROJECT_BINARY_DIR}/penvora.1.gz
    DEPENDS ${PENVORA_DIST_DIR}/penvora.1
    VERBATIM)
  add_custom_target(penvora_manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/penvora.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/penvora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

install(FILES ${PENVORA_DIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
# The package's change log, compressed as Debian keeps it (no name or time in the header,
# so the same sources give the same bytes).
if(PENVORA_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${PENVORA_GZIP} -9nc ${PENVORA_DIST_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PENVORA_DIST_DIR}/debian/changelog
    VERBATIM)
  add_custom_target(penvora_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
endif()
