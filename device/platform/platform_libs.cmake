# System libraries of the platform layer: SetupAPI and HID on Windows; udev (hidraw listing
# and hot-plug) and X11 with XRandR (displays) on Linux.
if(WIN32)
  target_link_libraries(penvora_platform_os PUBLIC setupapi hid user32)
elseif(UNIX AND NOT APPLE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PENVORA_UDEV REQUIRED IMPORTED_TARGET libudev)
  pkg_check_modules(PENVORA_X11 REQUIRED IMPORTED_TARGET x11 xrandr)
  target_link_libraries(penvora_platform_os PUBLIC PkgConfig::PENVORA_UDEV PkgConfig::PENVORA_X11)
endif()
