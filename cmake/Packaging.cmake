# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh does it) packs
# whatever the tree's install() rules install, under /usr, as relay-panel_<version>_<arch>.deb.
# A program or manual page that gains an install() rule lands in the package with no change
# here. What the Debian tools expect beyond the install rules is done while CPack stages the
# files (cmake/DebianStage.cmake): programs stripped, manual pages compressed, the copyright
# file and the changelog in /usr/share/doc/relay-panel. The normal build is left as it is.
#
# The maintainer named in the package is a placeholder until the owner names one:
#   cmake -B build -DRELAY_PANEL_MAINTAINER="Name <address>"

set(RELAY_PANEL_MAINTAINER "relay-panel maintainers <maintainers@relay-panel.invalid>"
    CACHE STRING "Maintainer named in the Debian package: Name <address>")
set(relay_debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)

# The changelog's newest entry names the version being packaged: a version raised in
# project() without an entry would give a package whose changelog tells of an older one.
file(STRINGS ${relay_debian_dir}/changelog relay_changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^relay-panel \\(([^)]+)\\)" relay_changelog_top "${relay_changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog: newest entry is for '${CMAKE_MATCH_1}', "
                        "the project is ${PROJECT_VERSION}: add an entry for it")
endif()

set(CPACK_PACKAGE_NAME relay-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RELAY_PANEL_MAINTAINER}")
# The description is read by operators choosing the package, so it is in Portuguese, like
# the window and the manual pages.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "painel do operador para uma placa serial de sete relés")
set(CPACK_PACKAGE_DESCRIPTION
    "Um painel de mesa para uma placa de sete relés numa linha serial: escolher e\n"
    "abrir a porta, ligar cada relé ou todos (com uma temporização) ou desligá-los,\n"
    "ler o estado dos sete, definir o estado que a placa dá aos relés ao ser\n"
    "energizada e acompanhar cada comando e cada resposta no registro de tráfego.\n"
    "Uma placa na rede é aberta por RFC 2217 ou TCP (por exemplo, pelo ser2net).\n"
    "\n"
    "relayctl envia os mesmos comandos a partir de scripts e da linha de comando,\n"
    "uma ação depois da outra numa só abertura da porta, e mostra uma tabela ou um\n"
    "documento JSON do que foi enviado e recebido, com um estado de saída que um\n"
    "script pode testar.\n"
    "\n"
    "relay-board-sim, uma placa simulada num pseudo-terminal, permite experimentar\n"
    "e testar o painel e o relayctl sem o equipamento.\n"
    "\n"
    "relayd serve as placas de um arquivo de configuração a muitos clientes ao\n"
    "mesmo tempo, por uma API HTTP JSON com eventos ao vivo (WebSocket), uma página\n"
    "web e MQTT, cada placa por uma só fila de comandos. Vem com uma unidade do\n"
    "systemd que o executa com um usuário próprio, e com uma configuração de\n"
    "exemplo em /etc/relay-panel.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RELAY_PANEL_STRIP "${CMAKE_STRIP}")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStage.cmake)
set(CPACK_RELAY_PANEL_DEBIAN_DIR ${relay_debian_dir})

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from what the programs link (dpkg-shlibdeps, from dpkg-dev). Qt loads its
# platform plugin at run time, so no linked library names it; without one the panel shows
# no window. Qt's own texts (the log's edit menu, the file dialog, the buttons of a message)
# come from its Portuguese catalogue, loaded at start-up from qt6-translations-l10n. The
# window's font is Liberation Sans where it is installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)

# relayd's service: its example configuration is a conffile (the administrator's edits
# survive an upgrade), and installing the package creates its user (systemd-sysusers) and
# makes systemd see the unit; the service is not enabled until the administrator has named
# the boards.
if(TARGET relayd)
    set(relay_control_dir ${CMAKE_BINARY_DIR}/debian-control)
    file(WRITE ${relay_control_dir}/conffiles "/etc/relay-panel/relayd.conf\n")
    file(WRITE ${relay_control_dir}/postinst [=[#!/bin/sh
set -e
if [ "$1" = configure ]; then
    if command -v systemd-sysusers >/dev/null 2>&1; then
        systemd-sysusers relayd.conf
    fi
    if [ -d /run/systemd/system ]; then
        systemctl --system daemon-reload >/dev/null || true
    fi
fi
]=])
    file(WRITE ${relay_control_dir}/postrm [=[#!/bin/sh
set -e
if [ -d /run/systemd/system ]; then
    systemctl --system daemon-reload >/dev/null || true
fi
]=])
    file(CHMOD ${relay_control_dir}/postinst ${relay_control_dir}/postrm
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${relay_control_dir}/conffiles ${relay_control_dir}/postinst ${relay_control_dir}/postrm)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)

# What the package of this build must hold, for tests/package_test.sh when it is run outside
# the tests (scripts/release.sh checks the package of a build without them).
list(JOIN RELAY_PANEL_ICON_SIZES " " relay_icon_sizes)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package_expectations.env CONTENT
"RELAY_PACKAGE_VERSION=${PROJECT_VERSION}
RELAY_PACKAGE_PROGRAMS='relay-panel relayctl$<$<TARGET_EXISTS:relay-board-sim>: relay-board-sim>'
RELAY_PACKAGE_ICON_SIZES='${relay_icon_sizes}'
RELAY_PACKAGE_SERVICES='$<$<TARGET_EXISTS:relayd>:relayd>'
")
