# Run at install time (relayd/CMakeLists.txt): installs relayd's unit and its example
# configuration where the install prefix says, the unit made from its template with the
# installed program's and file's paths. file(INSTALL) honours DESTDIR, as the rest of the
# install does.
#   in: CMAKE_INSTALL_PREFIX (as given at install time), relayd_template, relayd_staged,
#       relayd_example, relayd_sbin (the sbin folder, relative to the prefix)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(relayd_unit_dir /lib/systemd/system)
    set(relayd_config_dir /etc/relay-panel)
else()
    set(relayd_unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
    set(relayd_config_dir ${CMAKE_INSTALL_PREFIX}/etc/relay-panel)
endif()
set(RELAYD_PROGRAM ${CMAKE_INSTALL_PREFIX}/${relayd_sbin}/relayd)
set(RELAYD_CONFIG ${relayd_config_dir}/relayd.conf)
configure_file(${relayd_template} ${relayd_staged} @ONLY)
set(relayd_readable PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL DESTINATION ${relayd_unit_dir} TYPE FILE ${relayd_readable} FILES ${relayd_staged})
file(INSTALL DESTINATION ${relayd_config_dir} TYPE FILE ${relayd_readable} FILES ${relayd_example})
