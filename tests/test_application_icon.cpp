// SPDX-License-Identifier: MIT
// The application's icon: one picture per theme size, drawn as rendered, and the drawing itself
// at every other size; the sizes it offers are those the window manager gets.

#include "application_icon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace {

// The base name of the files written below and the name that themeIcon is asked for; the two must
// agree for a picture to be found.
const QString iconName = QStringLiteral("test.Icon");

// Puts the sizes in a fixed order so that lists can be compared whole. Width alone decides, which
// is enough for square pictures.
QList<QSize> sorted(QList<QSize> sizes) {
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    return sizes;
}

bool writePng(const QDir& theme, int size, QColor colour) {
    // Both places take the one argument: 16 gives 16x16/apps.
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    // The folder has to come first, because saving an image does not create it. The result is
    // false if either step fails.
    return theme.mkpath(folder) && image.save(theme.filePath(folder + u'/' + iconName + ".png"));
}

bool writeSvg(const QDir& theme, QColor colour) {
    // Only names the file; it is opened after mkpath has made the folder, and closed, with its
    // data written out, when the function returns.
    QFile file(theme.filePath(QStringLiteral("scalable/apps/") + iconName + ".svg"));
    return theme.mkpath(QStringLiteral("scalable/apps")) && file.open(QIODevice::WriteOnly) &&
           file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
                                     "height=\"64\"><rect width=\"64\" height=\"64\" "
                                     "fill=\"%1\"/></svg>")
                          .arg(colour.name())
                          .toUtf8()) > 0;
}

QColor centre(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    // The test pictures are filled with one colour, so a single pixel tells which file the pixmap
    // came from. For 20 x 20 it is the one at (10, 10).
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// Two sources are used: the icon theme built into the program's resources, and throwaway themes
// whose files differ in colour, so that the colour shows which of them was chosen.
class ApplicationIconTest : public QObject {
    Q_OBJECT

private slots:
    void builtInIconHasEveryThemeSize();
    void picturesAtTheirSizesDrawingElsewhere_data();
    void picturesAtTheirSizesDrawingElsewhere();
    void withoutTheDrawingPicturesAreScaled();
    void emptyFolderGivesNoIcon();
    void picturesFollowThePixelDensity();
    void windowCarriesTheIcon();
};

void ApplicationIconTest::builtInIconHasEveryThemeSize() {
    const QIcon icon = app::themeIcon(QStringLiteral(":/icons/hicolor"), PANEL_APP_ID);
    const QList<QSize> expected{{16, 16}, {24, 24},   {32, 32},  {48, 48},
                                {64, 64}, {128, 128}, {256, 256}};
    QCOMPARE(sorted(icon.availableSizes()), expected);
    // 20 and 512 are not among the offered sizes, yet must come out exactly as asked.
    for (const QSize& size : expected + QList<QSize>{{20, 20}, {512, 512}}) {
        // The density is given as 1 so that the pixel size equals the size asked for, whatever
        // scale the screen has.
        const QPixmap pixmap = icon.pixmap(size, 1.0);
        QCOMPARE(pixmap.size(), size);
        // Something is drawn in the middle: the shaft.
        QVERIFY2(centre(pixmap).alpha() == 255, qPrintable(QString::number(size.width())));
    }
}

void ApplicationIconTest::picturesAtTheirSizesDrawingElsewhere_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("16: its picture") << 16 << QColor(Qt::red);
    QTest::newRow("32: its picture") << 32 << QColor(Qt::green);
    // A size between the two pictures: scaling either would show red or green, so blue can only
    // come from the drawing.
    QTest::newRow("20: the drawing, not a scaled picture") << 20 << QColor(Qt::blue);
    QTest::newRow("64: the drawing") << 64 << QColor(Qt::blue);
}

void ApplicationIconTest::picturesAtTheirSizesDrawingElsewhere() {
    QFETCH(int, size);
    QFETCH(QColor, expected);
    QTemporaryDir folder;
    const QDir theme(folder.path());
    QVERIFY(writePng(theme, 16, Qt::red));
    QVERIFY(writePng(theme, 32, Qt::green));
    QVERIFY(writeSvg(theme, Qt::blue));

    const QIcon icon = app::themeIcon(theme.path(), iconName);
    // The drawing adds no size of its own to the list, although it serves all the others.
    QCOMPARE(sorted(icon.availableSizes()), (QList<QSize>{{16, 16}, {32, 32}}));
    const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
    QCOMPARE(pixmap.size(), QSize(size, size));
    QCOMPARE(centre(pixmap), expected);
}

void ApplicationIconTest::withoutTheDrawingPicturesAreScaled() {
    QTemporaryDir folder;
    const QDir theme(folder.path());
    QVERIFY(writePng(theme, 16, Qt::red));
    const QIcon icon = app::themeIcon(theme.path(), iconName);
    QVERIFY(!icon.isNull());
    // Red shows that the 16 pixel picture stood in. Only the colour is checked, not the size of
    // the result.
    QCOMPARE(centre(icon.pixmap(QSize(20, 20), 1.0)), QColor(Qt::red));
}

void ApplicationIconTest::emptyFolderGivesNoIcon() {
    QTemporaryDir folder;
    // A null icon, not one that merely draws nothing, so a caller can tell with isNull.
    QVERIFY(app::themeIcon(folder.path(), iconName).isNull());
}

// At a density of 3 a picture of 256 logical pixels is 768 device pixels, not 3 x 3 as many.
void ApplicationIconTest::picturesFollowThePixelDensity() {
    const QIcon icon =
        app::themeIcon(QStringLiteral(":/icons/hicolor"), QStringLiteral(PANEL_APP_ID));
    for (const qreal density : {1.0, 2.0, 3.0})
        for (const QSize& size : icon.availableSizes()) {
            const QPixmap pixmap = icon.pixmap(size, density);
            // The size asked for is in logical pixels and the pixmap's in device pixels: 24 at
            // density 2 must give 48. The ratio is checked as well, since it makes those 48 draw
            // as 24.
            QCOMPARE(pixmap.size(), (QSizeF(size) * density).toSize());
            QCOMPARE(pixmap.devicePixelRatio(), density);
        }
}

// The window manager is given the icon at the screen's scale (QT_SCALE_FACTOR, which the suite
// runs at 1, 2 and 3): an icon too big for one X request would be dropped on the way.
void ApplicationIconTest::windowCarriesTheIcon() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("the icon is read back from the X server");
    QWindow window;
    window.setIcon(app::themeIcon(QStringLiteral(":/icons/hicolor"), QStringLiteral(PANEL_APP_ID)));
    window.resize(100, 100);
    window.show();
    // The window must be on the server before another client can ask about it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QProcess xprop;
    // A separate client reads the property, so the check sees what reached the server and not what
    // Qt holds. Eight bytes are two 32-bit values, enough for one width and height; without the
    // type the answer begins as compared below.
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("-notype"),
                 QStringLiteral("-len"), QStringLiteral("8"), QStringLiteral("_NET_WM_ICON")});
    QVERIFY(xprop.waitForFinished(10000));
    const QString answer = QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
    // The first picture's width and height lead the property.
    QVERIFY2(answer.startsWith(u"_NET_WM_ICON = "), qPrintable(answer));
}

QTEST_MAIN(ApplicationIconTest)
#include "test_application_icon.moc"
