# The zip a technician copies to a Windows machine: insere9-console.exe, a
# short guide in Portuguese, a .bat for scheduled runs, and the version.
# Built by the `package` target of a build made with
# cmake/mingw-w64-x86_64.cmake.
install(TARGETS insere9-console RUNTIME DESTINATION .)

# CRLF: the files are read with Notepad and run by cmd.exe.
set(INSERE9_WINDOWS_FONTES ${CMAKE_CURRENT_LIST_DIR})
configure_file(${INSERE9_WINDOWS_FONTES}/LEIA-ME.txt.in ${CMAKE_BINARY_DIR}/pacote-windows/LEIA-ME.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${INSERE9_WINDOWS_FONTES}/insere9-agendado.bat.in
               ${CMAKE_BINARY_DIR}/pacote-windows/insere9-agendado.bat @ONLY NEWLINE_STYLE CRLF)
file(WRITE ${CMAKE_BINARY_DIR}/pacote-windows/VERSAO.txt "insere9-console ${PROJECT_VERSION}\r\n")
install(FILES ${CMAKE_BINARY_DIR}/pacote-windows/LEIA-ME.txt ${CMAKE_BINARY_DIR}/pacote-windows/insere9-agendado.bat
              ${CMAKE_BINARY_DIR}/pacote-windows/VERSAO.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME insere9-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME insere9-console-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
