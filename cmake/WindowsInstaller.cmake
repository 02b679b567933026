# The Windows installer (NSIS through CPack): installs per machine into Program Files,
# adds a Start-menu and a desktop shortcut, offers "Open with Penvora" for PDF files and
# registers an uninstaller. Built on the Windows build machine with `cpack -G NSIS`.
set(CPACK_GENERATOR "NSIS")
set(CPACK_NSIS_PACKAGE_NAME "Penvora")
set(CPACK_NSIS_DISPLAY_NAME "Penvora ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/dist/icons/penvora.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/dist/icons/penvora.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\penvora.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_PACKAGE_EXECUTABLES "penvora" "Penvora")
set(CPACK_CREATE_DESKTOP_LINKS "penvora")
# "Open with Penvora" for PDF files: an application entry and an OpenWithProgids value,
# so that Windows lists the program without taking the default away from the user's choice.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  WriteRegStr HKLM 'Software\\\\Classes\\\\Penvora.pdf' '' 'PDF document'
  WriteRegStr HKLM 'Software\\\\Classes\\\\Penvora.pdf\\\\DefaultIcon' '' '$INSTDIR\\\\bin\\\\penvora.exe,0'
  WriteRegStr HKLM 'Software\\\\Classes\\\\Penvora.pdf\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\bin\\\\penvora.exe\\\" \\\"%1\\\"'
  WriteRegStr HKLM 'Software\\\\Classes\\\\.pdf\\\\OpenWithProgids' 'Penvora.pdf' ''
  WriteRegStr HKLM 'Software\\\\Classes\\\\Applications\\\\penvora.exe\\\\SupportedTypes' '.pdf' ''
")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  DeleteRegValue HKLM 'Software\\\\Classes\\\\.pdf\\\\OpenWithProgids' 'Penvora.pdf'
  DeleteRegKey HKLM 'Software\\\\Classes\\\\Penvora.pdf'
  DeleteRegKey HKLM 'Software\\\\Classes\\\\Applications\\\\penvora.exe'
")
