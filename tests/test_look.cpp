// SPDX-License-Identifier: MIT
// How the window looks on a desktop other than the one it was designed on: its own fonts, its
// own colours under a dark theme, captions that keep their lines and show whole, and pictures
// that stay sharp at any pixel density. The suite runs once with the desktop's fonts and once
// with a fontconfig that offers nothing but DejaVu (PANEL_TEST_DEJAVU_ONLY set).

#include "panel/fonts.h"
#include "panel/layout.h"
#include "panel_fixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImageReader>
#include <QStyleOptionGroupBox>

#include <cmath>

using panel::layout::Kind;

namespace {

// The relative luminance and contrast ratio of two colours, as the Web Content Accessibility
// Guidelines define them.
double luminance(const QColor& colour) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// A dark desktop theme, as the application palette a dark theme gives every window.
QPalette darkDesktop() {
    QPalette dark(QColor(53, 53, 53), QColor(36, 36, 36));
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::WindowText, QColor(238, 238, 236));
        dark.setColor(group, QPalette::Text, QColor(238, 238, 236));
        dark.setColor(group, QPalette::ButtonText, QColor(238, 238, 236));
        dark.setColor(group, QPalette::Base, QColor(30, 30, 30));
    }
    return dark;
}

// The colour behind a widget that draws no background of its own.
QColor behind(const QWidget* widget, QPalette::ColorGroup group) {
    while (!widget->isWindow() && !widget->autoFillBackground())
        widget = widget->parentWidget();
    return widget->palette().color(group, widget->backgroundRole());
}

struct TextColours {
    QColor text;
    QColor background;
};

// The colours of a widget's text and of what is behind it, from the palette roles that it and
// its style draw with.
QList<std::pair<QString, TextColours>> textColours(const QWidget* widget,
                                                   QPalette::ColorGroup group) {
    const QPalette& colours = widget->palette();
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.palette.setCurrentColorGroup(group);
        const QColor title = QColor::fromRgba(
            QRgb(box->style()->styleHint(QStyle::SH_GroupBox_TextLabelColor, &option, box)));
        return {{QStringLiteral("title"), {title, behind(box, group)}}};
    }
    if (qobject_cast<const QLabel*>(widget))
        return {{QStringLiteral("caption"),
                 {colours.color(group, widget->foregroundRole()), behind(widget, group)}}};
    if (qobject_cast<const QAbstractButton*>(widget))
        return {
            {QStringLiteral("caption"),
             {colours.color(group, QPalette::ButtonText), colours.color(group, QPalette::Button)}}};
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget))
        return {{QStringLiteral("text"),
                 {colours.color(group, QPalette::Text), colours.color(group, QPalette::Base)}},
                {QStringLiteral("selected text"),
                 {colours.color(group, QPalette::HighlightedText),
                  colours.color(group, QPalette::Highlight)}}};
    return {};
}

// How many lines a caption takes in the room it is drawn in, and how wide and high it is.
QRect textRect(const QFont& font, const QRect& room, int flags, const QString& text) {
    return QFontMetrics(font).boundingRect(room, flags, text);
}

int linesOf(const QFont& font, const QRect& room, int flags, const QString& text) {
    const QFontMetrics metrics(font);
    return qRound(double(textRect(font, room, flags | Qt::TextWordWrap, text).height()) /
                  metrics.height());
}

QString toString(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool isShownText(Kind kind) {
    switch (kind) {
    case Kind::Frame:
    case Kind::Button:
    case Kind::PictureButton:
    case Kind::Label:
    case Kind::FixedLabel:
    case Kind::Readout:
        return true;
    default:
        return false;
    }
}

} // namespace

class TestLook : public QObject {
    Q_OBJECT

    PanelFixture panel;

    // A caption that no part of the window changes, by its text.
    QLabel* captioned(const char* caption) const {
        for (QLabel* label : panel.form->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(caption))
                return label;
        qFatal("no caption %s", caption);
    }
    // The control a row of the layout makes.
    QWidget* controlOf(const panel::layout::Control& row) const {
        if (QWidget* control = panel::layout::widgetOf(panel.c(), row.member))
            return control;
        return captioned(row.caption);
    }
    // The layout's controls, each in the window or in its frame, without the parts that Qt
    // makes inside a control.
    QList<QWidget*> layoutControls() const {
        QList<QWidget*> controls;
        for (QWidget* control : panel.form->findChildren<QWidget*>()) {
            QWidget* container = control->parentWidget();
            if (!control->isWindow() &&
                (container == panel.form.get() || qobject_cast<QGroupBox*>(container)))
                controls << control;
        }
        return controls;
    }

private slots:
    void initTestCase();
    void theWindowDrawsWithTheLayoutsFonts_data();
    void theWindowDrawsWithTheLayoutsFonts();
    void captionsKeepTheirLines_data();
    void captionsKeepTheirLines();
    void noCaptionIsWiderThanItsControl_data();
    void noCaptionIsWiderThanItsControl();
    void noControlStandsOnAFramesBorderOrTitle_data();
    void noControlStandsOnAFramesBorderOrTitle();
    void everyFocusFrameIsWhole_data();
    void everyFocusFrameIsWhole();
    void theWindowKeepsItsColoursUnderADarkTheme();
    void everyTextIsReadableUnderADarkTheme_data();
    void everyTextIsReadableUnderADarkTheme();
    void picturesAreDrawnAtThePixelDensity_data();
    void picturesAreDrawnAtThePixelDensity();
    void theRotatePicturesAreMirrorImages();
};

void TestLook::initTestCase() {
    const bool dejavuOnly = qEnvironmentVariableIsSet("PANEL_TEST_DEJAVU_ONLY");
    // Without the program's own fonts such a desktop has no Liberation font at all: what the
    // window then shows is the program's doing.
    if (dejavuOnly)
        QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Liberation Sans")));
    const QStringList families = panel::registerFonts();
    QVERIFY2(families.contains(QStringLiteral("Liberation Sans")), qPrintable(families.join(',')));
    QVERIFY2(families.contains(QStringLiteral("Liberation Mono")), qPrintable(families.join(',')));

    QApplication::setPalette(darkDesktop());
    panel.start();
}

void TestLook::theWindowDrawsWithTheLayoutsFonts_data() {
    QTest::addColumn<QWidget*>("control");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    const panel::PanelControls& c = panel.c();
    auto row = [](const char* what, QWidget* control) -> QTestData& {
        return QTest::newRow(what) << control;
    };
    row("standard caption", c.stepCountCaption) << "Liberation Sans" << false;
    row("button", c.openButton) << "Liberation Sans" << false;
    row("large caption", captioned("Пройденное расстояние,мм:")) << "Liberation Sans" << false;
    row("frame title", c.holdFrame) << "Liberation Sans" << false;
    row("read-out", c.currentStepReadout) << "Liberation Mono" << true;
}

void TestLook::theWindowDrawsWithTheLayoutsFonts() {
    QFETCH(QWidget*, control);
    QFETCH(QString, family);
    QFETCH(bool, bold);
    const QFontInfo drawn(control->font());
    QCOMPARE(drawn.family(), family);
    QCOMPARE(drawn.bold(), bold);
}

// The lines and the picture sizes each caption has with the Liberation fonts on the desktop
// the layout was made on.
void TestLook::captionsKeepTheirLines_data() {
    QTest::addColumn<QWidget*>("widget");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QSize>("picture");
    const panel::PanelControls& c = panel.c();
    auto row = [](const char* what, QWidget* widget) -> QTestData& {
        return QTest::newRow(what) << widget;
    };
    row("open port", c.openButton) << 1 << QSize(24, 24);
    row("close port", c.closeButton) << 1 << QSize(24, 24);
    row("rotate left", c.coarseLeftButton) << 2 << QSize(44, 44);
    row("rotate right", c.coarseRightButton) << 2 << QSize(44, 44);
    row("start", c.startButton) << 1 << QSize(36, 36);
    row("fine left", c.fineLeftButton) << 1 << QSize();
    row("port indicator", captioned("Индикатор открытия порта")) << 2 << QSize();
    row("distance travelled", captioned("Пройденное расстояние,мм:")) << 2 << QSize();
}

void TestLook::captionsKeepTheirLines() {
    QFETCH(QWidget*, widget);
    QFETCH(int, lines);
    QFETCH(QSize, picture);
    if (auto* button = qobject_cast<panel::CommandButton*>(widget)) {
        QCOMPARE(linesOf(button->font(), button->captionArea(), Qt::AlignCenter, button->text()),
                 lines);
        QCOMPARE(button->pictureArea().size(), picture.isValid() ? picture : QSize(0, 0));
    } else {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        QCOMPARE(
            linesOf(label->font(), label->contentsRect(), int(label->alignment()), label->text()),
            lines);
    }
}

void TestLook::noCaptionIsWiderThanItsControl_data() {
    QTest::addColumn<QWidget*>("widget");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<bool>("sizedToCaption");
    for (const auto& control : panel::layout::table())
        if (isShownText(control.kind)) {
            QWidget* widget = controlOf(control);
            QTest::newRow(describe(widget).constData())
                << widget << control.where.pixels()
                << (control.kind == Kind::Label || control.kind == Kind::Readout);
        }
}

// Every caption shows whole: a button or a fixed label keeps its design place and size and its
// text fits in it; a label sized to its caption holds its text on one line and runs into no
// other control (the outline around a read-out excepted, which it stands in).
void TestLook::noCaptionIsWiderThanItsControl() {
    QFETCH(QWidget*, widget);
    QFETCH(QRect, design);
    QFETCH(bool, sizedToCaption);
    QRect room;
    QRect text;
    if (auto* button = qobject_cast<panel::CommandButton*>(widget)) {
        room = button->captionArea();
        text = textRect(button->font(), room, Qt::AlignCenter | Qt::TextWordWrap, button->text());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        room = label->contentsRect();
        const int wrap = sizedToCaption ? 0 : Qt::TextWordWrap;
        text = textRect(label->font(), room, int(label->alignment()) | wrap, label->text());
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.subControls = QStyle::SC_GroupBoxLabel;
        option.text = box->title();
        room = box->rect();
        text = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                            box);
    }
    QVERIFY2(!room.isEmpty(), QTest::currentDataTag());
    QVERIFY2(
        text.width() <= room.width(),
        qPrintable(QStringLiteral("%1 px of text in %2 px").arg(text.width()).arg(room.width())));
    QVERIFY2(
        text.height() <= room.height(),
        qPrintable(QStringLiteral("%1 px of text in %2 px").arg(text.height()).arg(room.height())));
    if (!sizedToCaption) {
        // Where two buttons of the layout overlap by a pixel, the earlier one gives it up.
        const QRect shown = widget->geometry();
        QCOMPARE(shown.topLeft(), design.topLeft());
        QVERIFY2(design.contains(shown) && design.width() - shown.width() <= 1 &&
                     design.height() - shown.height() <= 1,
                 qPrintable(QStringLiteral("%1 for %2").arg(toString(shown), toString(design))));
        return;
    }
    for (const QWidget* other :
         widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The outlines around the read-outs; the port's indicator is a shape too, but no outline.
        if (other == widget ||
            (qobject_cast<const panel::Shape*>(other) && other != panel.c().portIndicator))
            continue;
        QVERIFY2(
            !other->geometry().intersects(widget->geometry()),
            qPrintable(QStringLiteral("runs into %1").arg(QString::fromUtf8(describe(other)))));
    }
}

void TestLook::noControlStandsOnAFramesBorderOrTitle_data() {
    QTest::addColumn<QGroupBox*>("box");
    QTest::addColumn<QWidget*>("control");
    for (QGroupBox* frame : panel.form->findChildren<QGroupBox*>())
        for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QTest::addRow("%s in %s", describe(control).constData(), describe(frame).constData())
                << frame << control;
}

// What the frame draws of its own, its border and its title, is nowhere under a control: the
// frame drawn without its controls is bare background wherever a control stands.
void TestLook::noControlStandsOnAFramesBorderOrTitle() {
    QFETCH(QGroupBox*, box);
    QFETCH(QWidget*, control);
    const QRect place = control->geometry();
    QImage drawn(box->size(), QImage::Format_RGB32);
    box->render(&drawn, {}, {}, QWidget::DrawWindowBackground);
    const QRgb background = box->palette().color(box->backgroundRole()).rgb();
    QVERIFY(drawn.rect().contains(place));
    int marked = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            marked += drawn.pixel(x, y) != background;
    QVERIFY2(marked == 0, qPrintable(QStringLiteral("%1 pixels of the frame's border or title "
                                                    "under %2")
                                         .arg(marked)
                                         .arg(toString(place))));
}

void TestLook::everyFocusFrameIsWhole_data() {
    QTest::addColumn<QWidget*>("control");
    for (QWidget* control : layoutControls())
        if (control->focusPolicy() != Qt::NoFocus)
            QTest::newRow(describe(control).constData()) << control;
}

// A control that takes the focus draws its focus frame at its edges: no other control may stand
// on any of them, nor may the control run out of its frame or the window.
void TestLook::everyFocusFrameIsWhole() {
    QFETCH(QWidget*, control);
    const QWidget* container = control->parentWidget();
    QVERIFY2(container->rect().contains(control->geometry()),
             qPrintable(toString(control->geometry())));
    for (const QWidget* other : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == control || !other->isVisible())
            continue;
        const QRect shared = control->geometry() & other->geometry();
        QVERIFY2(shared.isEmpty(),
                 qPrintable(QStringLiteral("%1 stands on %2")
                                .arg(QString::fromUtf8(describe(other)), toString(shared))));
    }
}

// The window is a fixed design: a dark desktop leaves every colour of it as the layout gives.
void TestLook::theWindowKeepsItsColoursUnderADarkTheme() {
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             darkDesktop().color(QPalette::Window));
    const QPalette design = panel::layout::palette();
    const QPalette shown = panel.form->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role == QPalette::NoRole)
                continue;
            const auto r = QPalette::ColorRole(role);
            QVERIFY2(shown.color(group, r) == design.color(group, r),
                     qPrintable(QStringLiteral("group %1 role %2").arg(group).arg(role)));
        }
}

void TestLook::everyTextIsReadableUnderADarkTheme_data() {
    QTest::addColumn<QWidget*>("widget");
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<double>("least");
    const QList<QWidget*> widgets = layoutControls();
    QVERIFY(!widgets.isEmpty());
    for (QWidget* widget : widgets) {
        if (textColours(widget, QPalette::Active).isEmpty())
            continue;
        // The window's active and inactive look, and a disabled control, which is grey on
        // purpose but must stay legible.
        const QByteArray name = describe(widget);
        // The read-outs keep the layout's own bright green, large and bold, at 2.1:1.
        const bool readout =
            widget == panel.c().currentStepReadout || widget == panel.c().distanceReadout;
        const double least = readout ? 2.0 : 4.5;
        QTest::newRow(name + " active") << widget << QPalette::Active << least;
        QTest::newRow(name + " inactive") << widget << QPalette::Inactive << least;
        QTest::newRow(name + " disabled") << widget << QPalette::Disabled << std::min(least, 3.0);
    }
}

void TestLook::everyTextIsReadableUnderADarkTheme() {
    QFETCH(QWidget*, widget);
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(double, least);
    for (const auto& [what, colours] : textColours(widget, group)) {
        const double ratio = contrast(colours.text, colours.background);
        QVERIFY2(ratio >= least,
                 qPrintable(QStringLiteral("%1: %2 on %3, %4:1")
                                .arg(what, colours.text.name(), colours.background.name())
                                .arg(ratio, 0, 'f', 2)));
    }
}

void TestLook::picturesAreDrawnAtThePixelDensity_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("density");
    for (const auto& control : panel::layout::table())
        if (control.picture)
            for (const qreal density : {1.0, 1.5, 2.0})
                QTest::addRow("%s at %gx", control.picture, density)
                    << QString::fromLatin1(control.picture) << density;
}

// Sharp at every density: drawn at the screen's own pixels, not a smaller image scaled up.
void TestLook::picturesAreDrawnAtThePixelDensity() {
    QFETCH(QString, name);
    QFETCH(qreal, density);
    const QString file = QStringLiteral(":/pictures/") + name;
    const QIcon picture(file);
    QVERIFY(!picture.isNull());
    const QSize design = QImageReader(file).size();
    QVERIFY(design.isValid());
    const QPixmap drawn = picture.pixmap(design, density);
    QCOMPARE(drawn.devicePixelRatio(), density);
    QCOMPARE(drawn.size(), (QSizeF(design) * density).toSize());
    // Something was drawn: the picture is neither empty nor a filled square.
    const QImage image = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    const int all = image.width() * image.height();
    QVERIFY2(opaque > all / 20 && opaque < all * 9 / 10, qPrintable(QString::number(opaque)));
}

// Turning right is turning left seen in a mirror: the two pictures differ only by a flip.
void TestLook::theRotatePicturesAreMirrorImages() {
    auto draw = [](const char* name) {
        return QIcon(QStringLiteral(":/pictures/") + QLatin1String(name))
            .pixmap(QSize(48, 48), 2.0)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    const QImage left = draw("left.svg");
    const QImage right = draw("right.svg");
    const QImage flipped = left.mirrored(true, false);
    QCOMPARE(flipped.size(), right.size());
    qint64 difference = 0;
    qint64 leftHalf = 0;
    qint64 rightHalf = 0;
    for (int y = 0; y < right.height(); ++y)
        for (int x = 0; x < right.width(); ++x) {
            difference += qAbs(qAlpha(flipped.pixel(x, y)) - qAlpha(right.pixel(x, y)));
            (x < right.width() / 2 ? leftHalf : rightHalf) += qAlpha(left.pixel(x, y));
        }
    // Edges may round a little differently; the shapes are the same.
    QVERIFY2(difference < qint64(right.width()) * right.height() * 2,
             qPrintable(QString::number(difference)));
    // And they are not one symmetric picture: the arrowhead sits on one side.
    QVERIFY2(qAbs(leftHalf - rightHalf) > (leftHalf + rightHalf) / 20,
             qPrintable(QStringLiteral("%1 %2").arg(leftHalf).arg(rightHalf)));
}

QTEST_MAIN(TestLook)
#include "test_look.moc"
