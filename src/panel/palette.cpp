// SPDX-License-Identifier: MIT
#include "layout.h"

namespace panel::layout {
namespace {

// The window's colours, the same on every desktop: the classic light values of the system
// colours it was designed with. Disabled captions are grey but still 3:1 against their face.
struct RoleColours {
    QPalette::ColorRole role;
    QRgb normal;
    QRgb disabled;
};
constexpr QRgb black = qRgb(0, 0, 0);
constexpr QRgb white = qRgb(255, 255, 255);
constexpr QRgb face = qRgb(239, 239, 239);
constexpr QRgb greyText = qRgb(135, 135, 135);
constexpr RoleColours roleColours[] = {
    {QPalette::Window, face, face},
    {QPalette::WindowText, black, greyText},
    {QPalette::Base, white, face},
    {QPalette::AlternateBase, qRgb(247, 247, 247), qRgb(247, 247, 247)},
    {QPalette::ToolTipBase, qRgb(255, 255, 220), qRgb(255, 255, 220)},
    {QPalette::ToolTipText, black, black},
    {QPalette::PlaceholderText, qRgb(118, 118, 118), greyText},
    {QPalette::Text, black, greyText},
    {QPalette::Button, face, face},
    {QPalette::ButtonText, black, greyText},
    {QPalette::BrightText, white, white},
    {QPalette::Light, white, white},
    {QPalette::Midlight, qRgb(202, 202, 202), qRgb(202, 202, 202)},
    {QPalette::Dark, qRgb(159, 159, 159), qRgb(190, 190, 190)},
    {QPalette::Mid, qRgb(184, 184, 184), qRgb(184, 184, 184)},
    {QPalette::Shadow, qRgb(118, 118, 118), qRgb(177, 177, 177)},
    // Darker than the usual selection blue, so that selected text keeps 4.5:1 as well.
    {QPalette::Highlight, qRgb(42, 111, 168), qRgb(145, 145, 145)},
    {QPalette::HighlightedText, white, white},
    {QPalette::Link, qRgb(0, 0, 255), qRgb(0, 0, 255)},
    {QPalette::LinkVisited, qRgb(255, 0, 255), qRgb(255, 0, 255)},
};

} // namespace

QPalette palette() {
    QPalette colours;
    for (const RoleColours& role : roleColours) {
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            colours.setColor(group, role.role, QColor(role.normal));
        colours.setColor(QPalette::Disabled, role.role, QColor(role.disabled));
    }
    return colours;
}

} // namespace panel::layout
