# System libraries of the platform layer: SetupAPI and HID on Windows. The Linux stand-in
# needs none yet.
if(WIN32)
  target_link_libraries(penvora_platform_os PUBLIC setupapi hid user32)
endif()
