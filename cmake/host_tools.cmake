# SPDX-License-Identifier: MIT
# render-icon draws the SVG pictures to PNG while the project builds, so it runs on the build
# machine: in a cross-build it is made apart, with the build machine's compiler and Qt (and its
# Qt Svg), as a project of its own. RENDER_ICON is the command, RENDER_ICON_TARGET what a step
# that runs it depends on.
if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(host_tools ${PROJECT_BINARY_DIR}/host-tools)
    ExternalProject_Add(host_render_icon
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/render_icon
        BINARY_DIR ${host_tools}/render_icon
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        BUILD_BYPRODUCTS ${host_tools}/render_icon/render-icon
        INSTALL_COMMAND ""
        BUILD_ALWAYS OFF)
    set(RENDER_ICON ${host_tools}/render_icon/render-icon)
    set(RENDER_ICON_TARGET host_render_icon)
else()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/render_icon
                     ${PROJECT_BINARY_DIR}/tools/render_icon)
    set(RENDER_ICON $<TARGET_FILE:render-icon>)
    set(RENDER_ICON_TARGET render-icon)
endif()
