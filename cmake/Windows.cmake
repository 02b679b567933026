# Windows build machine: the program goes to the top of the install tree with folvex.dll,
# and windeployqt copies the Qt libraries, plugins and Qt's own translations next to it, so
# that the installed folder runs on a machine without Qt. The poppler and PoDoFo DLLs come
# from the build machine's package manager; PENVORA_WINDOWS_RUNTIME_DIRS names where they are.
find_program(PENVORA_WINDEPLOYQT windeployqt HINTS "${Qt5_DIR}/../../../bin")
set(PENVORA_WINDOWS_RUNTIME_DIRS "" CACHE STRING "Folders whose DLLs the program needs at run time (poppler, PoDoFo, OpenSSL)")

install(FILES ${PENVORA_DIST_DIR}/copyright DESTINATION . RENAME LICENSE.txt COMPONENT program)
install(FILES ${PENVORA_DIST_DIR}/icons/penvora.ico DESTINATION . COMPONENT program)

if(PENVORA_WINDEPLOYQT)
  install(CODE "
    execute_process(COMMAND \"${PENVORA_WINDEPLOYQT}\" --release --no-compiler-runtime
                            --dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
                            \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/penvora.exe\"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"windeployqt failed (\${rc})\")
    endif()" COMPONENT program)
else()
  message(WARNING "windeployqt not found: the installed folder will lack the Qt libraries")
endif()

# Libraries the program links that are not Qt's: every DLL the linker resolved from the
# runtime folders.
install(CODE "
  file(GET_RUNTIME_DEPENDENCIES
       EXECUTABLES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/penvora.exe\"
       DIRECTORIES ${PENVORA_WINDOWS_RUNTIME_DIRS}
       PRE_EXCLUDE_REGEXES \"api-ms-.*\" \"ext-ms-.*\" \"Qt5.*\"
       POST_EXCLUDE_REGEXES \".*[Ss]ystem32/.*\"
       RESOLVED_DEPENDENCIES_VAR deps)
  foreach(dll \${deps})
    file(INSTALL \"\${dll}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endforeach()" COMPONENT program)

# The program is a GUI program and needs no console; its icon and version for Explorer.
set_target_properties(penvora PROPERTIES WIN32_EXECUTABLE ON)
target_sources(penvora PRIVATE ${PENVORA_DIST_DIR}/windows/penvora.rc)
set_source_files_properties(${PENVORA_DIST_DIR}/windows/penvora.rc PROPERTIES COMPILE_DEFINITIONS
  "PENVORA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};PENVORA_VERSION_MINOR=${PROJECT_VERSION_MINOR};PENVORA_VERSION_PATCH=${PROJECT_VERSION_PATCH};PENVORA_VERSION_STRING=\"${PROJECT_VERSION}\"")
