# Installation and the Debian package. The executable lives in a private
# folder; the resources and the two read-only settings files under
# share/zorvan; bin/zorvan is the launcher that starts the loader in a folder
# of the user's own (see packaging/zorvan-launcher.in).
include(GNUInstallDirs)

set(ZORVAN_MAIN_SETTINGS ${PROJECT_SOURCE_DIR}/demo/main_loader_settings.xml
    CACHE FILEPATH "The main_loader_settings.xml to install")
set(ZORVAN_CLIENT_SETTINGS ${PROJECT_SOURCE_DIR}/demo/client_loader_settings.xml
    CACHE FILEPATH "The client_loader_settings.xml to install")

set(zorvan_private_dir ${CMAKE_INSTALL_LIBDIR}/zorvan)
set(zorvan_shared_dir ${CMAKE_INSTALL_DATADIR}/zorvan)
set(zorvan_packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS zorvan RUNTIME DESTINATION ${zorvan_private_dir})
# The publisher's tool runs from anywhere: no settings files beside it.
install(TARGETS zorvan-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The web views, loaded from beside the executable when first needed.
install(TARGETS zorvan_webstrip LIBRARY DESTINATION ${zorvan_private_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resource/ DESTINATION ${zorvan_shared_dir}/resource)
install(FILES ${ZORVAN_MAIN_SETTINGS} DESTINATION ${zorvan_shared_dir} RENAME main_loader_settings.xml)
install(FILES ${ZORVAN_CLIENT_SETTINGS} DESTINATION ${zorvan_shared_dir} RENAME client_loader_settings.xml)
install(FILES ${zorvan_packaging}/main_icon.ico DESTINATION ${zorvan_shared_dir})
install(FILES ${zorvan_packaging}/zorvan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${zorvan_packaging}/zorvan.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

# The launcher and the .desktop file name absolute paths, which are known only
# at install time (cmake --install --prefix, CPack's /usr).
install(CODE "
  set(zorvan_packaging [==[${zorvan_packaging}]==])
  set(zorvan_generated [==[${PROJECT_BINARY_DIR}/packaging]==])
  set(zorvan_dirs [==[${CMAKE_INSTALL_BINDIR};${zorvan_private_dir};${zorvan_shared_dir};${CMAKE_INSTALL_DATADIR}]==])
")
install(CODE [=[
  foreach(dir IN LISTS zorvan_dirs)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE full)
    list(APPEND zorvan_full_dirs "${full}")
  endforeach()
  list(GET zorvan_full_dirs 0 bin_dir)
  list(GET zorvan_full_dirs 1 private_dir)
  list(GET zorvan_full_dirs 2 shared_dir)
  list(GET zorvan_full_dirs 3 data_dir)

  # Single-quoted shell words.
  string(REPLACE "'" [['\'']] ZORVAN_EXECUTABLE "${private_dir}/zorvan")
  string(REPLACE "'" [['\'']] ZORVAN_SHARED "${shared_dir}")
  configure_file("${zorvan_packaging}/zorvan-launcher.in" "${zorvan_generated}/zorvan" @ONLY)

  # A quoted Exec argument, then the escapes of a .desktop string value.
  set(exec "${bin_dir}/zorvan")
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
  endforeach()
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(ZORVAN_DESKTOP_EXEC "\"${exec}\"")
  configure_file("${zorvan_packaging}/zorvan.desktop.in" "${zorvan_generated}/zorvan.desktop" @ONLY)

  file(INSTALL DESTINATION "${bin_dir}" TYPE PROGRAM FILES "${zorvan_generated}/zorvan")
  file(INSTALL DESTINATION "${data_dir}/applications" TYPE FILE FILES "${zorvan_generated}/zorvan.desktop")
]=])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorvan")
set(CPACK_PACKAGE_CONTACT "Zorvan developers <dev@zorvan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Loader that logs in, updates and starts the trading terminal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not stripped: the error report's call stacks read the executable's debug information.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The runtime packages of the libraries the loader links, the platform plug-in
# that opens its windows, and the URL opener it hands links to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, qt6-qpa-plugins, \
libcurl4, libssl3, libarchive13, zlib1g, libboost-stacktrace1.74.0, xdg-utils, libqt6webenginewidgets6")
include(CPack)
