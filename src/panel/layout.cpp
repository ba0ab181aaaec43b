// SPDX-License-Identifier: MIT
#include "layout.h"

#include "port_choices.h"
#include "widgets.h"

#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QImageReader>
#include <QLineEdit>

#include <span>

namespace panel::layout {
namespace {

// The design's bright green of the read-outs. Against the window's grey it makes 2.1:1, less
// than the captions; it is kept, as the layout gives it, in a large bold face.
constexpr QRgb readoutGreen = qRgb(0, 192, 0);

// clang-format off
constexpr Control controls[] = {
    {.name = "Frame3", .member = &PanelControls::runFrame, .kind = Kind::Frame, .caption = "Шаговый режим",
     .where = {4920, 0, 3015, 3375}, .font = Font::Large},
    {.name = "txtPulsePeriod", .member = &PanelControls::stepCountBox, .kind = Kind::TextBox, .container = "Frame3", .caption = "10",
     .where = {2040, 240, 855, 360}},
    {.name = "txtPulseNum", .member = &PanelControls::stepPeriodBox, .kind = Kind::TextBox, .container = "Frame3", .caption = "1000",
     .where = {2040, 600, 855, 360}},
    {.name = "btnLdir", .member = &PanelControls::leftDirectionButton, .kind = Kind::Button, .container = "Frame3", .caption = "<<",
     .where = {1680, 1800, 615, 495}, .enabled = false},
    {.name = "btnRdir", .member = &PanelControls::rightDirectionButton, .kind = Kind::Button, .container = "Frame3", .caption = ">>",
     .where = {2280, 1800, 615, 495}, .enabled = false},
    {.name = "btnStart", .member = &PanelControls::startButton, .kind = Kind::PictureButton, .container = "Frame3", .caption = "Start",
     .where = {120, 2400, 1335, 855}, .colours = Colours::Opaque, .picture = "start.svg",
     .enabled = false},
    {.name = "txtWidth", .member = &PanelControls::stepLengthBox, .kind = Kind::TextBox, .container = "Frame3", .caption = "10",
     .where = {2040, 960, 855, 360}},
    {.name = "Command1", .member = &PanelControls::stopButton, .kind = Kind::PictureButton, .container = "Frame3", .caption = "Stop",
     .where = {1560, 2400, 1335, 855}, .colours = Colours::Opaque, .picture = "stop.svg",
     .enabled = false},
    {.name = "txtConst", .member = &PanelControls::stepsPerMmBox, .kind = Kind::TextBox, .container = "Frame3", .caption = "64",
     .where = {2040, 1320, 855, 360}},
    {.name = "Label3", .member = &PanelControls::stepCountCaption, .kind = Kind::Label, .container = "Frame3", .caption = "Число шагов",
     .where = {120, 270, 1170, 240}},
    {.name = "Label4", .member = &PanelControls::stepPeriodCaption, .kind = Kind::Label, .container = "Frame3", .caption = "Период шагов,мс",
     .where = {120, 600, 1590, 240}},
    {.name = "Label7", .kind = Kind::Label, .container = "Frame3", .caption = "Направление:",
     .where = {120, 1680, 1245, 240}},
    {.name = "Label8", .member = &PanelControls::directionCaption, .kind = Kind::Label, .container = "Frame3", .caption = "Налево",
     .where = {480, 2040, 660, 240}},
    {.name = "Label5", .member = &PanelControls::stepLengthCaption, .kind = Kind::Label, .container = "Frame3", .caption = "Длина шага,мм",
     .where = {120, 960, 1395, 240}},
    {.name = "Label9", .member = &PanelControls::stepsPerMmCaption, .kind = Kind::Label, .container = "Frame3", .caption = "Число шагов на мм",
     .where = {120, 1320, 1785, 240}, .alignment = Qt::AlignHCenter | Qt::AlignVCenter},

    {.name = "Frame2", .member = &PanelControls::holdFrame, .kind = Kind::Frame, .caption = "Управление",
     .where = {1920, 1320, 2895, 2055}, .font = Font::Large, .colours = Colours::Opaque},
    {.name = "btnLeft", .member = &PanelControls::coarseLeftButton, .kind = Kind::PictureButton, .container = "Frame2",
     .caption = "ВРАЩАТЬ НАЛЕВО", .where = {120, 360, 1335, 1215},
     .colours = Colours::Opaque, .picture = "left.svg", .enabled = false},
    {.name = "btnRight", .member = &PanelControls::coarseRightButton, .kind = Kind::PictureButton, .container = "Frame2",
     .caption = "ВРАЩАТЬ НАПРАВО", .where = {1440, 360, 1335, 1215},
     .colours = Colours::Opaque, .picture = "right.svg", .enabled = false},
    {.name = "Command2", .member = &PanelControls::fineLeftButton, .kind = Kind::PictureButton, .container = "Frame2", .caption = "ПЛАВНО",
     .where = {120, 1560, 1335, 375}, .colours = Colours::Opaque, .enabled = false},
    {.name = "Command3", .member = &PanelControls::fineRightButton, .kind = Kind::PictureButton, .container = "Frame2", .caption = "ПЛАВНО",
     .where = {1440, 1560, 1335, 375}, .colours = Colours::Opaque, .enabled = false},

    {.name = "Frame1", .member = &PanelControls::portFrame, .kind = Kind::Frame, .caption = "COM - порт",
     .where = {120, 0, 1695, 3375}, .font = Font::Large, .colours = Colours::Opaque},
    {.name = "Combo1", .member = &PanelControls::portList, .kind = Kind::List, .container = "Frame1",
     .caption = "COM1", .where = {120, 360, 1215, 360}, .entries = ports::portNames},
    {.name = "Combo2", .member = &PanelControls::baudList, .kind = Kind::List, .container = "Frame1",
     .caption = "9600", .where = {120, 720, 1215, 360}, .typedField = true,
     .entries = ports::baudRateTexts},
    {.name = "btnOpenPort", .member = &PanelControls::openButton, .kind = Kind::PictureButton, .container = "Frame1",
     .caption = "Открыть порт", .where = {120, 1200, 1455, 735},
     .colours = Colours::Opaque, .picture = "open_port.svg"},
    {.name = "btnClosePort", .member = &PanelControls::closeButton, .kind = Kind::PictureButton, .container = "Frame1",
     .caption = "Закрыть порт", .where = {120, 1920, 1455, 735},
     .colours = Colours::Opaque, .picture = "close_port.svg"},
    {.name = "LED1", .member = &PanelControls::portIndicator, .kind = Kind::Led, .container = "Frame1", .where = {1200, 2760, 255, 255}},
    {.name = "Label2", .kind = Kind::FixedLabel, .container = "Frame1",
     .caption = "Индикатор открытия порта", .where = {120, 2760, 1455, 495}},

    {.name = "Shape2", .kind = Kind::Outline, .where = {3720, 720, 1095, 375}},
    {.name = "Label11", .member = &PanelControls::distanceReadout, .kind = Kind::Readout, .caption = "0000", .where = {3855, 720, 840, 405},
     .font = Font::Readout, .alignment = Qt::AlignRight | Qt::AlignVCenter},
    {.name = "Label1", .kind = Kind::FixedLabel, .caption = "Пройденное расстояние,мм:",
     .where = {1920, 600, 1695, 615}, .font = Font::Large, .colours = Colours::Opaque},
    {.name = "Label10", .kind = Kind::Label, .caption = "Текущий шаг:",
     .where = {1920, 120, 1395, 270}, .font = Font::Large},
    {.name = "Label6", .member = &PanelControls::currentStepReadout, .kind = Kind::Readout, .caption = "0000", .where = {3855, 120, 840, 405},
     .font = Font::Readout, .alignment = Qt::AlignRight | Qt::AlignVCenter},
    {.name = "Shape1", .kind = Kind::Outline, .where = {3720, 120, 1095, 375}},
};
// clang-format on

// The window's one face colour, drawn opaque, under the frames and buttons the design fills.
void fillBackground(QWidget* widget, Colours colours) {
    // Filling is switched off as well as on, so a control that isn't opaque shows its container's
    // surface behind it.
    widget->setAutoFillBackground(colours == Colours::Opaque);
}

// A fixed label wraps its caption at word boundaries, and a word wider than the label would
// lose its end at the right edge ("расстояние,мм:" needs 117 of Label1's 113 pixels). Such a
// caption is set a little tighter, half a percent at a time down to 94 %, which the eye does
// not notice at these sizes.
void fitCaption(QLabel* label) {
    // The label must already have its final geometry, font and alignment, because all three enter
    // the measurement below; create() calls this last for that reason.
    QFont font = label->font();
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | Qt::TextWordWrap;
    // The steps are whole tenths of a percent, so the loop starts at exactly 100 % and its last
    // try is exactly 94 %, with no rounding drift. That makes 13 spacings. If none fits, the font
    // leaves the loop at 94 % and is still applied below, as the nearest to fitting.
    for (int tenths = 1000; tenths >= 940; tenths -= 5) {
        font.setLetterSpacing(QFont::PercentageSpacing, tenths / 10.0);
        // With word wrap on, the measured width exceeds the room only when a single word is too
        // wide. Only the width is tested; the number of lines the caption wraps to plays no part.
        if (QFontMetrics(font).boundingRect(room, flags, label->text()).width() <= room.width())
            break;
    }
    // The loop has set a spacing at least once by now, so 100 means that the first try fitted. The
    // label then keeps the font it has.
    if (font.letterSpacing() != 100)
        label->setFont(font);
}

// The picture as drawn, or, where the build rendered it to PNG (Windows has no SVG at run time),
// the PNGs of its 1x, 2x and 3x sizes; its size is that of the drawing.
QIcon pictureOf(const char* name, QSize* size) {
    // The name comes from the table with its .svg ending, which the PNG branch below strips again.
    const QString file = QStringLiteral(":/pictures/") + QLatin1String(name);
    if (QFile::exists(file)) {
        *size = QImageReader(file).size();
        // A drawing found in the resources wins; the PNGs are not looked at then.
        return QIcon(file);
    }
    const QString base = file.left(file.lastIndexOf(u'.'));
    QIcon picture;
    for (const char* scale : {"", "@2x", "@3x"}) {
        const QString png = base + QLatin1String(scale) + QStringLiteral(".png");
        if (QFile::exists(png))
            picture.addFile(png);
    }
    *size = QImageReader(base + QStringLiteral(".png")).size();
    // If neither the drawing nor any PNG exists, the icon is empty and the size is an invalid
    // QSize.
    return picture;
}

// Works on a copy of the widget's palette, so its other colours stay as they are. The colour is
// set for the active, inactive and disabled groups alike, so the text does not change when the
// window loses focus.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Makes the widget for one row of the table. The container becomes its Qt parent and so its owner,
// and the geometry is relative to that container. Fields that a kind has no use for are silently
// ignored: a container, a picture or an opaque colour only counts in the cases that read it.
QObject* create(const Control& control, QWidget* container) {
    const QString caption = QString::fromUtf8(control.caption);
    const QRect where = control.where.pixels();
    switch (control.kind) {
    case Kind::Frame: {
        auto* frame = new Frame(caption, container);
        frame->setGeometry(where);
        frame->setFont(fontOf(control.font));
        fillBackground(frame, control.colours);
        return frame;
    }
    case Kind::TextBox: {
        auto* box = new TextBox(caption, container);
        box->setGeometry(where);
        box->setFont(fontOf(control.font));
        return box;
    }
    case Kind::Button:
    case Kind::PictureButton: {
        auto* button = new CommandButton(caption, container);
        button->setGeometry(where);
        button->setFont(fontOf(control.font));
        // Buttons are the only kind that reads the enabled field; setting it in a row of another
        // kind has no effect.
        button->setEnabled(control.enabled);
        if (control.kind == Kind::PictureButton)
            fillBackground(button, control.colours);
        // The two "ПЛАВНО" buttons are of the picture kind but name no picture, so they show their
        // caption alone.
        if (control.picture) {
            QSize size;
            const QIcon picture = pictureOf(control.picture, &size);
            button->setPicture(picture, size);
        }
        return button;
    }
    case Kind::Label:
    case Kind::FixedLabel:
    case Kind::Readout: {
        // A fixed label keeps the table's rectangle and wraps inside it. Plain labels and
        // read-outs take only their position from the table, as adjustSize() below replaces the
        // width and height.
        const auto sizing =
            control.kind == Kind::FixedLabel ? Label::Sizing::Fixed : Label::Sizing::ToCaption;
        auto* label = control.kind == Kind::Readout ? new Readout(caption, container)
                                                    : new Label(caption, sizing, container);
        // The font goes in before anything that measures text: adjustSize() and fitCaption() would
        // otherwise work from the wrong letter widths.
        label->setFont(fontOf(control.font));
        label->setGeometry(where);
        if (control.colours == Colours::Opaque)
            fillBackground(label, control.colours);
        if (control.kind == Kind::Readout)
            setTextColour(label, QColor(readoutGreen));
        if (sizing == Label::Sizing::ToCaption)
            label->adjustSize();
        // A row without an alignment leaves the label's own in force. This must precede
        // fitCaption(), which passes the alignment on to the text measurement.
        if (control.alignment)
            label->setAlignment(control.alignment);
        if (sizing == Label::Sizing::Fixed)
            fitCaption(label);
        return label;
    }
    case Kind::List: {
        // A list row has to name its entries, since the function is called straight away in the
        // next statement. Q_ASSERT checks this in debug builds only.
        Q_ASSERT(control.entries);
        // The table sets typedField for Combo2 alone: a baud rate can be typed in, while the port
        // is picked from the list.
        auto* list = new ComboBox(
            caption, control.entries(),
            control.typedField ? ComboBox::Field::Typed : ComboBox::Field::ShowsPick, container);
        list->setGeometry(where);
        list->setFont(fontOf(control.font));
        return list;
    }
    case Kind::Led:
    case Kind::Outline: {
        auto* shape = new Shape(control.kind == Kind::Led ? Shape::Kind::FilledCircle
                                                          : Shape::Kind::RectangleOutline,
                                container);
        shape->setGeometry(where);
        // The lamp starts in the colour of a closed port. An outline gets no fill, as its paint
        // code draws with no brush.
        if (control.kind == Kind::Led)
            shape->setFillColor(indicatorColour(false));
        return shape;
    }
    }
    // Reached only by a kind without a case above. build() uses the result without a null check,
    // so a new Kind needs its case here before a row may use it.
    return nullptr;
}

// The layout lets neighbouring buttons overlap by a pixel (15 twips), where the later one would
// hide an edge of the earlier one's focus frame: the earlier one gives that pixel up.
void keepControlsApart(QWidget* container) {
    // Only siblings are compared, because geometries are relative to the parent. The list is in
    // order of creation, which is also the stacking order: a later control lies on top of an
    // earlier one.
    const QList<QWidget*> controls = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* earlier = controls[i];
        if (earlier->focusPolicy() == Qt::NoFocus)
            continue;
        // Starting after i visits each pair once, so it is the control underneath that shrinks.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QRect shared = earlier->geometry() & controls[j]->geometry();
            if (shared.isEmpty() || controls[j]->focusPolicy() == Qt::NoFocus)
                continue;
            // Read afresh for each neighbour, since an earlier pass of this loop may have trimmed
            // it. btnLeft covers pixels 8 to 96 across and btnRight starts at 96, so its right
            // edge moves to 95; then Command2, starting at row 104, moves its bottom from 104 to
            // 103. An overlap of more than one pixel, or one at the top or left edge, is left as
            // it is.
            QRect kept = earlier->geometry();
            if (shared.height() <= 1 && shared.bottom() == kept.bottom())
                kept.setBottom(shared.top() - 1);
            else if (shared.width() <= 1 && shared.right() == kept.right())
                kept.setRight(shared.left() - 1);
            earlier->setGeometry(kept);
        }
    }
}

} // namespace

// A view of the static array, valid for the life of the program; nothing is copied.
std::span<const Control> table() {
    return controls;
}

// Green for an open port, red for a closed one.
QColor indicatorColour(bool open) {
    return open ? QColor(0, 255, 0) : QColor(255, 0, 0);
}

// Turns a face of the design into a font with a fixed pixel size, so that text keeps its
// proportion to the pixel geometry whatever resolution the screen reports.
QFont fontOf(Font font) {
    const bool readout = font == Font::Readout;
    QFont chosen;
    // Liberation first, which the program carries itself; Arial and Courier New where it does
    // not (a build without them), which they stand in for.
    chosen.setFamilies(
        readout ? QStringList{QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")}
                : QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    // The hint guides Qt's choice of a substitute when neither named family is installed.
    chosen.setStyleHint(readout ? QFont::TypeWriter : QFont::SansSerif);
    const double points = font == Font::Standard ? 9.75 : font == Font::Large ? 12 : 18;
    // At 96 pixels to the inch the sizes come out whole: 9.75 points give 13 pixels, 12 give 16
    // and 18 give 24. It is the same scale as the layout's 15 twips to a pixel (1440 / 96).
    chosen.setPixelSize(qRound(points * 96.0 / 72.0));
    chosen.setBold(readout);
    return chosen;
}

// Looks up the built widget that a table row's member points to. A row without a member, such as
// Label7, gives null, so callers have to allow for that.
QWidget* widgetOf(const PanelControls& controls, const Member& member) {
    return std::visit(
        [&](auto held) -> QWidget* {
            // The branch has to be constexpr: the other one applies a member pointer and would not
            // compile for std::monostate.
            if constexpr (std::is_same_v<decltype(held), std::monostate>)
                return nullptr;
            else
                return controls.*held;
        },
        member);
}

// Creates every control of the table inside the window and returns pointers to those that have a
// member. The window owns the widgets through their parents, so the pointers are good only while
// it lives.
PanelControls build(QWidget* window) {
    // Set before the first control, so that every control starts from these colours.
    window->setPalette(palette());
    PanelControls built{};
    // The containers come before what they hold, in the table's order.
    QHash<QByteArray, QWidget*> containers;
    // The container is found by its design name, and the hash compares the characters of the name,
    // not its address. A row placed before its frame, or with a misspelled container, finds null
    // and stops at the assertion in a debug build.
    for (const Control& control : controls) {
        QWidget* container = control.container ? containers.value(control.container) : window;
        Q_ASSERT(container);
        QObject* made = create(control, container);
        made->setObjectName(QLatin1String(control.name));
        // Only frames are entered, so no other kind can serve as a container.
        if (control.kind == Kind::Frame)
            containers.insert(control.name, static_cast<QWidget*>(made));
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    using Typed = std::remove_reference_t<decltype(built.*member)>;
                    // The member's declared type decides the cast, so a row whose kind makes a
                    // different widget is caught when the window is built. qFatal ends the program
                    // in release builds too, where an assertion would let a null pointer through.
                    auto* typed = qobject_cast<Typed>(made);
                    if (!typed)
                        qFatal("the layout's %s is not of its member's kind", control.name);
                    built.*member = typed;
                }
            },
            control.member);
    }
    // Runs once all controls exist and labels have taken their final size. Each frame's contents
    // are handled first, then the window's direct children, since each call looks at one level
    // only.
    for (auto* frame : window->findChildren<Frame*>(Qt::FindDirectChildrenOnly))
        keepControlsApart(frame);
    keepControlsApart(window);
    return built;
}

} // namespace panel::layout
