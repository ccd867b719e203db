# The Debian package: `cmake --build BUILD --target package` writes
# insere9_<version>_amd64.deb into BUILD. Included by the top CMakeLists.txt
# after every target exists.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME insere9)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Suporte Insere 9 <suporte@insere9.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Insere o dígito 9 nos celulares dos bancos do VORTALINEX")
# The first line of the control field is the summary; CPack indents these
# lines and marks the empty one as a paragraph break.
set(CPACK_PACKAGE_DESCRIPTION
    "Ferramenta de manutenção do VORTALINEX: faz, nos dois bancos de dados
Firebird do produto, a mudança dos celulares brasileiros para nove dígitos,
um DDD por vez, conforme as datas do cronograma DIGITO9.

Traz a janela insere9, o executor sem janela insere9-console, um
temporizador do systemd para a execução diária (insere9.timer) e o
insere9-demo, que prepara uma instalação de demonstração para qualquer
usuário.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What the linker sees; the Firebird client is loaded at run time and the
# window's Portuguese buttons come from Qt's translations, so those two are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, qt6-translations-l10n")
# The window's fixed-pitch face when Courier is not installed; the embedded
# engine, which opens databases named by a local path (the demo's among
# them); isql-fb, with which insere9-demo creates the demo databases.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, firebird3.0-server-core, firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No symbol tables in what is shipped.
set(CPACK_STRIP_FILES ON)
include(CPack)
