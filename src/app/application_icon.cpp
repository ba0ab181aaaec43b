// SPDX-License-Identifier: MIT
#include "application_icon.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>

namespace app {

namespace {

// Qt's SVG engine keeps one added picture per mode and state, and reports no sizes; its pixmap
// engine scales the nearest picture. This one joins the two.
class ThemeIconEngine : public QIconEngine {
public:
    ThemeIconEngine(QIcon pictures, QIcon scalable)
        : pictures_(std::move(pictures)), scalable_(std::move(scalable)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    // `size` is in device pixels already: the picture is asked for at a density of 1, or Qt
    // would scale it by the screen's density a second time (at 3, nine times the pixels, and
    // the window manager would be offered an icon too big to send).
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return iconFor(size).pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return iconFor(size).actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return pictures_.availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("ThemeIconEngine"); }
    bool isNull() override { return pictures_.isNull() && scalable_.isNull(); }
    QIconEngine* clone() const override { return new ThemeIconEngine(*this); }

private:
    const QIcon& iconFor(const QSize& size) const {
        const bool drawn = pictures_.availableSizes().contains(size);
        return drawn || scalable_.isNull() ? pictures_ : scalable_;
    }

    QIcon pictures_;
    QIcon scalable_;
};

} // namespace

QIcon themeIcon(const QString& themeFolder, const QString& iconName) {
    const QDir theme(themeFolder);
    QIcon pictures;
    for (const QString& size : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png =
            theme.filePath(size + QStringLiteral("/apps/") + iconName + QStringLiteral(".png"));
        if (QFile::exists(png))
            pictures.addFile(png);
    }
    const QString svg =
        theme.filePath(QStringLiteral("scalable/apps/") + iconName + QStringLiteral(".svg"));
    const QIcon scalable = QFile::exists(svg) ? QIcon(svg) : QIcon();
    // QIcon takes the engine over and deletes it with its last copy.
    return QIcon(new ThemeIconEngine(pictures, scalable));
}

} // namespace app
