# The zip a technician copies to a Windows machine: insere9.exe (the window),
# insere9-console.exe, a short guide in Portuguese, a .bat for scheduled runs,
# and the version. One zip per architecture, named for it: a program loads
# only a Firebird client of its own kind (fbclient.dll of 64 bits for the x64
# zip, of 32 bits for the x86 one). Built by the `package` target of a build
# made with cmake/mingw-w64-x86_64.cmake or cmake/mingw-w64-i686.cmake.
install(TARGETS insere9 insere9-console RUNTIME DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(INSERE9_BITS 64)
  set(INSERE9_BITS_OUTRO 32)
  set(INSERE9_ARQUITETURA x64)
  set(INSERE9_ARQUITETURA_OUTRA x86)
else()
  set(INSERE9_BITS 32)
  set(INSERE9_BITS_OUTRO 64)
  set(INSERE9_ARQUITETURA x86)
  set(INSERE9_ARQUITETURA_OUTRA x64)
endif()
set(INSERE9_PACOTE insere9-${PROJECT_VERSION}-windows-${INSERE9_ARQUITETURA})
set(INSERE9_PACOTE_OUTRO insere9-${PROJECT_VERSION}-windows-${INSERE9_ARQUITETURA_OUTRA})

# CRLF: the files are read with Notepad and run by cmd.exe.
set(INSERE9_WINDOWS_FONTES ${CMAKE_CURRENT_LIST_DIR})
configure_file(${INSERE9_WINDOWS_FONTES}/LEIA-ME.txt.in ${CMAKE_BINARY_DIR}/pacote-windows/LEIA-ME.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${INSERE9_WINDOWS_FONTES}/insere9-agendado.bat.in
               ${CMAKE_BINARY_DIR}/pacote-windows/insere9-agendado.bat @ONLY NEWLINE_STYLE CRLF)
file(WRITE ${CMAKE_BINARY_DIR}/pacote-windows/VERSAO.txt
     "insere9 ${PROJECT_VERSION} para Windows de ${INSERE9_BITS} bits (${INSERE9_PACOTE})\r\n"
     "Cliente do Firebird: fbclient.dll de ${INSERE9_BITS} bits, com msvcr100.dll e msvcp100.dll ao lado\r\n")
install(FILES ${CMAKE_BINARY_DIR}/pacote-windows/LEIA-ME.txt ${CMAKE_BINARY_DIR}/pacote-windows/insere9-agendado.bat
              ${CMAKE_BINARY_DIR}/pacote-windows/VERSAO.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME insere9)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${INSERE9_PACOTE})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
