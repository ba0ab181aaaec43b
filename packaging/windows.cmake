# SPDX-License-Identifier: MIT
# What the panel needs beside its executable on Windows, all in the program's own folder: Qt's
# libraries and the plugins it loads at run time, MinGW's C and C++ run-time libraries, Qt's
# Russian texts, a qt.conf that points Qt at them, and the licences. The same folder is the
# portable zip and what the installer puts under Program Files (cpack in the build folder).
# scripts/check-windows-package walks the import tables of what is installed to prove nothing
# is missing.

include(${PROJECT_SOURCE_DIR}/cmake/windows_qt.cmake)

install(FILES ${qt_bin_dir}/Qt6Core.dll ${qt_bin_dir}/Qt6Gui.dll ${qt_bin_dir}/Qt6Widgets.dll
        DESTINATION .)
install(FILES ${qt_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES ${qt_prefix}/plugins/imageformats/qico.dll DESTINATION imageformats)

# The C++ compiler knows where its own run-time libraries are.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
    endif()
    install(FILES ${runtime_path} DESTINATION .)
endforeach()

# Qt's translations are the same files on every system: Debian's qt6-translations-l10n.
find_file(QT_BASE_RU qtbase_ru.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT QT_BASE_RU)
    message(FATAL_ERROR "qtbase_ru.qm not found: install qt6-translations-l10n")
endif()
install(FILES ${QT_BASE_RU} DESTINATION translations)

# Without it Qt would look for its plugins and translations in the folder above its libraries.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/qt.conf DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# Qt's and MinGW's libraries come with their symbols (libstdc++-6.dll is 23 MB with them): what
# is installed is stripped, every library and program of the folder.
install(CODE "
    file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\"
                               \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\"
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR \"${CMAKE_STRIP} could not strip \${binary}\")
        endif()
    endforeach()")
