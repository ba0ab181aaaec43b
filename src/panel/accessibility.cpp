// SPDX-License-Identifier: MIT
#include "accessibility.h"

#include "entry_accessible.h"
#include "entry_limits.h"
#include "hold_buttons.h"
#include "layout.h"
#include "motion/motion_engine.h"
#include "port_choices.h"
#include "widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace panel {
namespace {

struct Description {
    layout::Member control;
    const char* name;        // UTF-8; empty keeps the caption
    const char* description; // UTF-8, with the range of what it takes in place of its %1
    QString (*range)() = nullptr;
};

constexpr char startDescription[] = "Начинает пуск: заданное число шагов с заданным периодом.";

using C = PanelControls;
// clang-format off
constexpr Description descriptions[] = {
    {&C::portList, "COM-порт", "Порт, который открывает «Открыть порт»: %1.", ports::portRangeText},
    {&C::baudList, "Скорость порта",
     "Скорость линии в бодах: из списка или введённая, целое положительное число."},
    {&C::openButton, "", "Открывает выбранный порт с выбранной скоростью."},
    {&C::closeButton, "", "Закрывает порт; пуск и вращение останавливаются."},
    {&C::stepCountBox, "", "Сколько шагов делает пуск: число, 0 и больше."},
    {&C::stepPeriodBox, "", "Время одного шага в миллисекундах: %1.",
     [] { return stepPeriodRange.text(); }},
    {&C::stepLengthBox, "",
     "Длина одного шага в миллиметрах. Вместе с числом шагов на мм даёт %1 шагов двигателя на "
     "шаг.", [] { return motorStepsRange.text(); }},
    {&C::stepsPerMmBox, "",
     "Шагов двигателя на один миллиметр. Вместе с длиной шага даёт %1 шагов двигателя на шаг.",
     [] { return motorStepsRange.text(); }},
    {&C::leftDirectionButton, "Налево", "Выбирает для пуска направление налево."},
    {&C::rightDirectionButton, "Направо", "Выбирает для пуска направление направо."},
    {&C::startButton, "", startDescription},
    {&C::stopButton, "", "Останавливает пуск (клавиша Esc)."},
    {&C::currentStepReadout, "Текущий шаг", "Номер шага, который сделал пуск."},
    {&C::distanceReadout, "Пройденное расстояние, мм",
     "Расстояние, пройденное за пуск, в миллиметрах."},
    {&C::portIndicator, "Порт закрыт", "Индикатор открытия порта: зелёный, когда порт открыт."},
};
// clang-format on

// What holding a button does, from its row and its stream: "Пока кнопка нажата, двигатель
// плавно вращается налево: 8 шагов каждые 100 мс."
QString holdDescription(const HoldButtonRow& row) {
    const motion::HoldStream& stream = motion::holdStream(row.hold);
    return QStringLiteral("Пока кнопка нажата, двигатель %1вращается %2: %3 шагов каждые %4 мс.")
        .arg(row.fine ? QStringLiteral("плавно ") : QString(),
             row.direction == protocol::Direction::Right ? QStringLiteral("направо")
                                                         : QStringLiteral("налево"))
        .arg(stream.frame[0] | stream.frame[1] << 8)
        .arg(stream.interval.count());
}

constexpr const char* readoutProperty = "panelReadout";
// The text a screen reader was last told a read-out shows, from which the next change is told.
constexpr const char* heardProperty = "panelHeardText";

// A text that the operator reads and does not edit, for assistive technology: the whole text,
// read out by character, word or line, with no selection and the caret at its end.
class ShownText : public QAccessibleTextInterface {
public:
    explicit ShownText(const QWidget* widget) : widget_(widget) {}

    virtual QString shown() const = 0;

    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString whole = shown();
        startOffset = std::clamp(startOffset, 0, int(whole.size()));
        endOffset = endOffset < 0 ? int(whole.size()) : std::clamp(endOffset, 0, int(whole.size()));
        return whole.mid(startOffset, std::max(0, endOffset - startOffset));
    }
    int characterCount() const override { return int(shown().size()); }
    // Where each character stands on the screen, as the widget draws its text on one line.
    QRect characterRect(int offset) const override {
        const QString whole = shown();
        if (offset < 0 || offset >= whole.size())
            return {};
        const QFontMetrics metrics(widget_->font());
        const QRect drawn = QStyle::alignedRect(
            widget_->layoutDirection(), alignment(),
            QSize(metrics.horizontalAdvance(whole), metrics.height()), textRoom());
        const int left = drawn.left() + metrics.horizontalAdvance(whole.left(offset));
        const QRect local(left, drawn.top(), metrics.horizontalAdvance(whole.at(offset)),
                          drawn.height());
        return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        for (int offset = 0; offset < characterCount(); ++offset)
            if (characterRect(offset).contains(point))
                return offset;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

protected:
    virtual QRect textRoom() const { return widget_->contentsRect(); }
    virtual Qt::Alignment alignment() const { return Qt::AlignLeft | Qt::AlignVCenter; }

private:
    const QWidget* widget_;
};

// A read-out is read as its name (what it shows), its text and its value (the number).
// A control whose shown text is both its value and its Text interface.
class ShownTextWidget : public QAccessibleWidget, public ShownText {
public:
    ShownTextWidget(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role), ShownText(widget) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(kind);
    }
    using ShownText::text;
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
};

class ReadoutAccessible : public ShownTextWidget, public QAccessibleValueInterface {
public:
    explicit ReadoutAccessible(QWidget* label) : ShownTextWidget(label, QAccessible::StaticText) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return ShownTextWidget::interface_cast(type);
    }

    QString shown() const override { return label()->text(); }

    QVariant currentValue() const override { return readoutNumber(label()); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return std::numeric_limits<double>::max(); }
    QVariant minimumValue() const override { return std::numeric_limits<double>::lowest(); }
    QVariant minimumStepSize() const override { return 0.0; }

    static double readoutNumber(const QLabel* label) {
        return QLocale().toDouble(label->text().trimmed());
    }

protected:
    Qt::Alignment alignment() const override { return label()->alignment(); }

private:
    const QLabel* label() const { return static_cast<const QLabel*>(widget()); }
};

// Qt names an editable list by its current text on Linux, which would give the two lists of the
// port column no name of their own: here the name is what the list is for, and its text is
// its value.
class ListAccessible : public ShownTextWidget {
public:
    explicit ListAccessible(QWidget* list) : ShownTextWidget(list, QAccessible::ComboBox) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.expandable = true;
        return state;
    }

    QString shown() const override { return list()->currentText(); }

protected:
    QRect textRoom() const override { return list()->lineEdit()->geometry(); }

private:
    const QComboBox* list() const { return static_cast<const QComboBox*>(widget()); }
};

QAccessibleInterface* panelFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (object->property(readoutProperty).toBool())
        return new ReadoutAccessible(widget);
    if (qobject_cast<ComboBox*>(object))
        return new ListAccessible(widget);
    if (auto* entry = qobject_cast<QLineEdit*>(object))
        return new EntryAccessible(entry);
    return nullptr;
}

// With assistive technology on from the start, Qt made its own interface for a control when the
// control was built and first changed, before the window was described: that one gives way.
void renewInterface(QWidget* control) {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(control))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void describeControls(const PanelControls& c) {
    QAccessible::removeFactory(panelFactory);
    QAccessible::installFactory(panelFactory);
    for (QLabel* label : {c.currentStepReadout, c.distanceReadout}) {
        label->setProperty(readoutProperty, true);
        label->setProperty(heardProperty, label->text());
        renewInterface(label);
    }
    for (QComboBox* list : {c.portList, c.baudList}) {
        renewInterface(list);
        renewInterface(list->lineEdit());
    }
    for (QWidget* entry : {c.stepCountBox, c.stepPeriodBox, c.stepLengthBox, c.stepsPerMmBox})
        renewInterface(entry);
    for (const Description& d : descriptions) {
        QWidget* control = layout::widgetOf(c, d.control);
        if (*d.name)
            control->setAccessibleName(QString::fromUtf8(d.name));
        const QString description = QString::fromUtf8(d.description);
        control->setAccessibleDescription(d.range ? description.arg(d.range()) : description);
    }
    for (const HoldButtonRow& row : holdButtons) {
        CommandButton* button = c.*row.member;
        if (*row.accessibleName)
            button->setAccessibleName(QString::fromUtf8(row.accessibleName));
        button->setAccessibleDescription(holdDescription(row));
    }
    // Each entry is named by the label beside it.
    c.stepCountCaption->setBuddy(c.stepCountBox);
    c.stepPeriodCaption->setBuddy(c.stepPeriodBox);
    c.stepLengthCaption->setBuddy(c.stepLengthBox);
    c.stepsPerMmCaption->setBuddy(c.stepsPerMmBox);
}

void describePortState(Shape* indicator, bool open) {
    indicator->setAccessibleName(open ? QStringLiteral("Порт открыт")
                                      : QStringLiteral("Порт закрыт"));
}

void describeDirection(CommandButton* leftButton, CommandButton* rightButton, bool leftSelected) {
    const QString selected = leftSelected ? QStringLiteral("Выбрано направление налево. ")
                                          : QStringLiteral("Выбрано направление направо. ");
    leftButton->setAccessibleDescription(selected +
                                         QStringLiteral("Выбирает для пуска направление налево."));
    rightButton->setAccessibleDescription(
        selected + QStringLiteral("Выбирает для пуска направление направо."));
}

void announceValue(QWidget* readout) {
    auto* label = qobject_cast<QLabel*>(readout);
    Q_ASSERT(label);
    const QString shown = label->text();
    const QString heard = label->property(heardProperty).toString();
    if (shown == heard)
        return;
    label->setProperty(heardProperty, shown);
    if (!QAccessible::isActive())
        return;
    // AT-SPI has no event for a whole new text: the old one goes, the new one comes.
    QAccessibleTextUpdateEvent text(label, 0, heard, shown);
    QAccessible::updateAccessibility(&text);
    QAccessibleValueChangeEvent value(label, ReadoutAccessible::readoutNumber(label));
    QAccessible::updateAccessibility(&value);
}

void describeRunEnd(CommandButton* startButton, const QString& step, const QString& distance) {
    QString result;
    if (!step.isEmpty())
        result = QStringLiteral("Пуск закончен: шаг %1, пройдено %2 мм. ").arg(step, distance);
    startButton->setAccessibleDescription(result + QString::fromUtf8(startDescription));
}

} // namespace panel
