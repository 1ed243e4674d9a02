# The Debian package (`make deb`), made by CPack's DEB generator from the
# install rules: kivora and mesira in /usr/bin, the alarm player and the
# print program in /usr/libexec/kivora (where the program lookup finds
# them), kivora's sync and iCalendar module in /usr/lib/kivora, the
# shipped files in /usr/share/kivora. The shared libraries'
# packages come from dpkg-shlibdeps; what the programs start or load at run
# time (the sound server, the Japanese fonts, the platform plugins) is named
# by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Kivora developers <kivora@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kivora developers <kivora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal information manager for a Japanese desktop")
# The synopsis above, this text below it in the control file (CPack lays
# it out: an empty line becomes the " ." of a new paragraph).
set(CPACK_PACKAGE_DESCRIPTION "An address book with a kana index, a monthly and weekly schedule with
alarms, a ToDo list, memo pads, a lockable diary, birthdays and a modem
dialer, with address lists and vertical hagaki printing. The files are
Shift-JIS with CR LF and fixed-width records, compatible with the same
files written on Windows.

mesira is a large month grid to type schedule into.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pulseaudio | pipewire-pulse, fonts-noto-cjk, qt6-qpa-plugins, libqt6multimedia6, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
# The binaries go stripped into the package, as Debian's own do.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Directories the package shares with the system are not its own.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
