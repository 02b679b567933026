# Packages made by CPack from the install rules: a Debian package on Linux (scripts/package),
# an NSIS installer on Windows. The version is the project's.
set(CPACK_PACKAGE_NAME "penvora")
set(CPACK_PACKAGE_VENDOR "Penvora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(PENVORA_PACKAGE_CONTACT "Penvora maintainers <maintainers@penvora.org>" CACHE STRING "Package maintainer (name <mail>)")
set(CPACK_PACKAGE_CONTACT "${PENVORA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Handwritten signatures and fingerprints for PDF documents")
set(CPACK_PACKAGE_DESCRIPTION
"Penvora puts handwritten signatures and fingerprints into PDF documents
at a signing station: the operator marks where they are wanted, the
signer signs on a pen display or presses a finger on a scanner, and the
program saves a stamped copy beside the untouched original.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://penvora.org" CACHE STRING "Project home page")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/dist/copyright")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Penvora")
set(CPACK_STRIP_FILES ON)
# Only the program's own files; the development files go with it (one package).
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEB_COMPONENT_INSTALL OFF)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # Library dependencies come from the binaries themselves; the Qt plugins the program
  # loads at run time (sound, X11) are not linked and so are named here, and so are Qt's own
  # translations, which the program loads for its standard buttons and dialogs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/document")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5multimedia5-plugins, qttranslations5-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Maintainer scripts make the device rule active without replugging; the trigger runs
  # ldconfig for the shared library.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      "${PROJECT_SOURCE_DIR}/dist/debian/postinst;${PROJECT_SOURCE_DIR}/dist/debian/postrm;${PROJECT_SOURCE_DIR}/dist/debian/triggers")
endif()

include(CPack)
