# SPDX-License-Identifier: MIT
# What the panel is called as a desktop application, and how CPack makes its Debian package
# (cmake --build BUILD --target package, or cpack in BUILD).

# One id for the desktop entry, the metainfo, the icon and the desktop file name in the code.
set(PANEL_APP_ID io.github.stepperpanel.StepperPanel)
set(PANEL_HOMEPAGE https://github.com/stepperpanel/StepperPanel)
# The date of the release that PROJECT_VERSION names: the metainfo and the manual pages show it.
set(PANEL_RELEASE_DATE 2026-12-22)

set(CPACK_PACKAGE_NAME stepper-panel)
set(CPACK_PACKAGE_VENDOR "the Stepper panel authors")
set(CPACK_PACKAGE_CONTACT "Stepper panel authors <stepperpanel@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for a stepping-motor drive on a serial port")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PANEL_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
elseif(WIN32)
    # A zip that runs where it is unpacked, and an installer made by NSIS (Debian's nsis) with a
    # Start-menu entry and an uninstaller; both hold the folder of packaging/windows.cmake.
    set(CPACK_GENERATOR ZIP NSIS)
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
    set(CPACK_SYSTEM_NAME windows-x86_64)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "Stepper panel")
    # A 64-bit installer for the 64-bit program: Program Files, not Program Files (x86), and the
    # registry's own view.
    set(CPACK_NSIS_DEFINES "Target amd64-unicode")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(CPACK_PACKAGE_EXECUTABLES stepper-panel "Stepper panel")
    set(CPACK_NSIS_DISPLAY_NAME "Stepper panel")
    set(CPACK_NSIS_PACKAGE_NAME "Stepper panel")
    set(CPACK_NSIS_INSTALLED_ICON_NAME stepper-panel.exe)
    set(CPACK_NSIS_URL_INFO_ABOUT ${PANEL_HOMEPAGE})
    set(CPACK_NSIS_MUI_FINISHPAGE_RUN stepper-panel.exe)
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
    # The settings and the log are the operator's, in Documents: the uninstaller leaves them.
    set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines itself; an empty line parts paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Stepper panel moves a stepping motor through its drive on a serial (COM)
port: by holding one of four buttons, coarse or fine, left or right, or by a
counted run of a set number of steps, step length and period, while the
window shows the current step and the distance travelled. Every command is a
4-byte frame sent to the drive; nothing is read back.

The package also has virtual-drive, which stands in for the drive on a
pseudo-terminal and prints every frame the panel sends.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What shlibdeps cannot see: the plugins Qt loads at run time (the X11 platform is in libqt6gui6,
# the others in qt6-qpa-plugins; the SVG icon engine is in libqt6svg6) and Qt's own
# translations. The fonts the layout is drawn with are built into the program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
