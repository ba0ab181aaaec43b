// SPDX-License-Identifier: MIT
// Prints the panel window's object tree, one line per object: its path of object names, its
// class (without namespace), and for widgets the geometry, enabled flag and visible text. Two
// dumps taken before and after a change to the code that builds the window must be identical.

#include "panel/panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// The window itself is named by its Qt class: what its C++ class is called is no part of the
// structure.
QString className(const QObject* object) {
    const QMetaObject* meta = object->metaObject();
    if (!object->parent())
        while (meta->superClass() && !QByteArrayView(meta->className()).startsWith("Q"))
            meta = meta->superClass();
    const QString name = QString::fromLatin1(meta->className());
    return name.mid(name.lastIndexOf(u':') + 1);
}

QString textOf(const QObject* object) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(object))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(object))
        return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(object))
        return edit->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(object))
        return group->title();
    if (const auto* combo = qobject_cast<const QComboBox*>(object)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return QStringLiteral("%1 [%2] index %3")
            .arg(combo->currentText(), items.join(u'|'))
            .arg(combo->currentIndex());
    }
    return {};
}

void dump(QTextStream& out, const QObject* object, const QString& path) {
    const QString here = path + QLatin1Char('/') + object->objectName();
    out << here << "  " << className(object);
    if (const auto* widget = qobject_cast<const QWidget*>(object)) {
        const QRect g = widget->geometry();
        out << "  " << g.x() << ',' << g.y() << ' ' << g.width() << 'x' << g.height()
            << (widget->isEnabled() ? "  enabled" : "  disabled");
        const QString text = textOf(object);
        if (!text.isNull())
            out << "  \"" << text << '"';
        const QFont font = widget->font();
        out << "  font " << font.family() << ' ' << font.pixelSize() << "px"
            << (font.bold() ? " bold" : "");
        const QPalette palette = widget->palette();
        out << "  text " << palette.color(QPalette::WindowText).name() << " window "
            << palette.color(QPalette::Window).name()
            << (widget->autoFillBackground() ? " filled" : "");
        if (const auto* label = qobject_cast<const QLabel*>(object))
            out << "  align " << Qt::hex << int(label->alignment()) << Qt::dec
                << (label->wordWrap() ? " wrap" : "");
    }
    out << '\n';
    // Only named objects are the panel's own; Qt's inner parts (a combo box's line edit) are
    // left out.
    for (const QObject* child : object->children())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_"))
            dump(out, child, here);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    panel::PanelWindow form({.settingsFolder = folder.path(), .report = [](const QString&) {
                             }});
    form.show();
    QTextStream out(stdout);
    out << "window title \"" << form.windowTitle() << "\"  size " << form.width() << 'x'
        << form.height() << '\n';
    dump(out, &form, QString());
    return 0;
}
