# The Debian package that scripts/package.sh builds: `cpack -G DEB` in a
# configured build folder. It installs to /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(PLIM_PACKAGE_MAINTAINER "Plim developers <plim@example.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLIM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battery status and clock gadget for laptops")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Plim keeps one tiny window on the desktop that shows the time on an LED\n"
  "clock, and the battery's remaining time and charge on two LED labels that\n"
  "turn red when the battery runs low, with a picture of the charge and an\n"
  "icon for mains power. It reads the battery from UPower.\n"
  ".\n"
  "It can strike an hourly cuckoo chime, suspend the laptop after asking,\n"
  "start a command, and stay above other windows. Everything is in one\n"
  "menu, opened by a right click or a double click on the window. It speaks\n"
  "English, German, French and Spanish.")
# The translations come with the install rules (po/CMakeLists.txt), in
# /usr/share/locale.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links come from dpkg-shlibdeps (FLTK and the C++ runtime
# are linked in). Xft and fontconfig are opened only when text is first
# drawn, libsndfile and ALSA only at the first chime, and Run opens files with
# xdg-open, so none of these shows up there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxft2, libfontconfig1, libsndfile1, libasound2, xdg-utils")
# Without UPower there is no battery to show.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "upower")
set(CPACK_STRIP_FILES ON)
# Seen by the install rules only when cpack runs them, for what a Debian
# package has beyond `cmake --install`.
set(CPACK_CUSTOM_INSTALL_VARIABLES "PLIM_DEBIAN_PACKAGE=ON")
include(CPack)

configure_file(${CMAKE_CURRENT_LIST_DIR}/../data/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
install(CODE "set(PLIM_DEBIAN_FILES \"${CMAKE_CURRENT_LIST_DIR}/../data/debian/copyright;${CMAKE_CURRENT_BINARY_DIR}/debian/changelog\")")
install(CODE [[
  if(PLIM_DEBIAN_PACKAGE)
    # A Debian package carries its copyright and changelog, and compresses
    # its changelog and manual pages.
    # (file(INSTALL) puts DESTDIR in front by itself; gzip needs it spelt out.)
    file(INSTALL ${PLIM_DEBIAN_FILES} DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/plim")
    foreach(file doc/plim/changelog man/man1/plim.1)
      execute_process(COMMAND gzip -9nf "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/${file}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]])
