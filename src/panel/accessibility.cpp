// SPDX-License-Identifier: MIT
#include "accessibility.h"

#include "widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

namespace panel {
namespace {

struct Description {
    const char* object;
    const char* name;        // UTF-8; empty keeps the caption
    const char* description; // UTF-8
};

// clang-format off
constexpr Description descriptions[] = {
    {"Combo1", "COM-порт", "Порт, который открывает «Открыть порт»: от COM1 до COM10."},
    {"Combo2", "Скорость порта",
     "Скорость линии в бодах: из списка или введённая, целое положительное число."},
    {"btnOpenPort", "", "Открывает выбранный порт с выбранной скоростью."},
    {"btnClosePort", "", "Закрывает порт; пуск и вращение останавливаются."},
    {"btnLeft", "", "Пока кнопка нажата, двигатель вращается налево: 50 шагов каждые 120 мс."},
    {"btnRight", "", "Пока кнопка нажата, двигатель вращается направо: 50 шагов каждые 120 мс."},
    {"Command2", "ПЛАВНО налево",
     "Пока кнопка нажата, двигатель плавно вращается налево: 8 шагов каждые 100 мс."},
    {"Command3", "ПЛАВНО направо",
     "Пока кнопка нажата, двигатель плавно вращается направо: 8 шагов каждые 100 мс."},
    {"txtPulsePeriod", "", "Сколько шагов делает пуск: число, 0 и больше."},
    {"txtPulseNum", "", "Время одного шага в миллисекундах: от 1 до 2147483647."},
    {"txtWidth", "",
     "Длина одного шага в миллиметрах. Вместе с числом шагов на мм даёт от 0 до 32767 шагов "
     "двигателя на шаг."},
    {"txtConst", "",
     "Шагов двигателя на один миллиметр. Вместе с длиной шага даёт от 0 до 32767 шагов "
     "двигателя на шаг."},
    {"btnLdir", "Налево", "Выбирает для пуска направление налево."},
    {"btnRdir", "Направо", "Выбирает для пуска направление направо."},
    {"btnStart", "", "Начинает пуск: заданное число шагов с заданным периодом."},
    {"Command1", "", "Останавливает пуск (клавиша Esc)."},
    {"Label6", "Текущий шаг", "Номер шага, который сделал пуск."},
    {"Label11", "Пройденное расстояние, мм", "Расстояние, пройденное за пуск, в миллиметрах."},
    {"LED1", "Порт закрыт", "Индикатор открытия порта: зелёный, когда порт открыт."},
};

// Each entry is named by the label beside it.
constexpr std::pair<const char*, const char*> buddies[] = {
    {"Label3", "txtPulsePeriod"},
    {"Label4", "txtPulseNum"},
    {"Label5", "txtWidth"},
    {"Label9", "txtConst"},
};
// clang-format on

constexpr const char* readoutProperty = "panelReadout";

// A read-out is read as its name (what it shows) and its value (the number).
class ReadoutAccessible : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(QWidget* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Qt names an editable list by its current text on Linux, which would give the two lists of the
// port column no name of their own: here the name is what the list is for, and its text is
// its value.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QWidget* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return static_cast<const QComboBox*>(widget())->currentText();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.expandable = true;
        return state;
    }
};

QAccessibleInterface* panelFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (object->property(readoutProperty).toBool())
        return new ReadoutAccessible(widget);
    if (qobject_cast<ComboBox*>(object))
        return new ListAccessible(widget);
    return nullptr;
}

} // namespace

void describeControls(QWidget* window) {
    QAccessible::removeFactory(panelFactory);
    QAccessible::installFactory(panelFactory);
    for (const char* readout : {"Label6", "Label11"})
        window->findChild<QWidget*>(QLatin1String(readout))->setProperty(readoutProperty, true);
    for (const Description& d : descriptions) {
        auto* control = window->findChild<QWidget*>(QLatin1String(d.object));
        Q_ASSERT(control);
        if (*d.name)
            control->setAccessibleName(QString::fromUtf8(d.name));
        control->setAccessibleDescription(QString::fromUtf8(d.description));
    }
    for (const auto& [label, entry] : buddies)
        window->findChild<QLabel*>(QLatin1String(label))
            ->setBuddy(window->findChild<QWidget*>(QLatin1String(entry)));
}

void describePortState(Shape* indicator, bool open) {
    indicator->setAccessibleName(open ? QStringLiteral("Порт открыт")
                                      : QStringLiteral("Порт закрыт"));
}

void announceValue(QWidget* readout) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(readout, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace panel
