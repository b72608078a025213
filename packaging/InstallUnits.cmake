# Runs at install time (cmake --install, cpack): the services' ExecStart and the autostart entry
# follow the prefix of this installation, not the one configured, so that one build tree gives
# both a /usr/local installation and the /usr package.
#
# Set by the caller: VELMORA_PACKAGING_SOURCE_DIR, VELMORA_PACKAGING_BINARY_DIR,
# VELMORA_INSTALL_BINDIR, VELMORA_INSTALL_DATADIR, VELMORA_INSTALL_SYSCONFDIR (as configured,
# relative or absolute).

function(velmora_full_dir result dir)
  if(IS_ABSOLUTE "${dir}")
    set(${result} "${dir}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

velmora_full_dir(VELMORA_BIN_DIR "${VELMORA_INSTALL_BINDIR}")
velmora_full_dir(VELMORA_DOC_DIR "${VELMORA_INSTALL_DATADIR}/doc/velmora-tarvix")

# The rule of GNUInstallDirs: /usr and /opt/<name> keep their settings under /etc.
if(IS_ABSOLUTE "${VELMORA_INSTALL_SYSCONFDIR}")
  set(sysconfdir "${VELMORA_INSTALL_SYSCONFDIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconfdir "/etc")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/opt/(.+)$")
  set(sysconfdir "/etc/opt/${CMAKE_MATCH_1}")
else()
  set(sysconfdir "${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_SYSCONFDIR}")
endif()

file(READ "${VELMORA_PACKAGING_SOURCE_DIR}/confinement.conf" VELMORA_CONFINEMENT)
# One folder per destination: two installations from this tree at once (a package and a test
# prefix) must not write each other's units.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(units "${VELMORA_PACKAGING_BINARY_DIR}/units/${destination}")
foreach(unit velmora-tarvix.service velmora-tarvix@.service)
  configure_file("${VELMORA_PACKAGING_SOURCE_DIR}/${unit}.in" "${units}/${unit}" @ONLY)
  file(INSTALL "${units}/${unit}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endforeach()
file(INSTALL "${VELMORA_PACKAGING_SOURCE_DIR}/velmora-tarvix.desktop" DESTINATION "${sysconfdir}/xdg/autostart")
