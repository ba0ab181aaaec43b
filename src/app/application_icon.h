// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

namespace app {

// The application's icon from a hicolor theme tree (in the resources or on disk): the PNG of
// each size the tree has, drawn pixel for pixel, and the SVG at every other size. Its available
// sizes are those of the PNGs, so that the window manager is offered every one of them.
QIcon themeIcon(const QString& themeFolder, const QString& iconName);

} // namespace app
