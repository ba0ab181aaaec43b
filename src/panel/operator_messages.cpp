// SPDX-License-Identifier: MIT
#include "operator_messages.h"

#include <QMessageBox>
#include <QVariant>
#include <QWidget>

namespace panel {
namespace {

// Each open box carries the kind of its message, by which a message of the same kind finds it.
constexpr char kindProperty[] = "messageKind";

QMessageBox* openBoxOfKind(const QWidget* window, const QString& kind) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        if (box->isVisible() && box->property(kindProperty).toString() == kind)
            return box;
    return nullptr;
}

} // namespace

OperatorMessages::OperatorMessages(QWidget* window, Sink sink, EventLog log)
    : QObject(window), window_(window), sink_(std::move(sink)), log_(std::move(log)) {}

void OperatorMessages::report(Kind kind, const QString& message, Wait wait) const {
    show(QStringLiteral("kind %1").arg(static_cast<int>(kind)), message, wait);
}

void OperatorMessages::report(const QString& message, Wait wait) const {
    show(QStringLiteral("text ") + message, message, wait);
}

void OperatorMessages::note(const QString& event) const {
    log_.write(event);
}

void OperatorMessages::show(const QString& kind, const QString& message, Wait wait) const {
    log_.write(QStringLiteral("сообщение: ") + message);
    if (sink_) {
        sink_(message);
        return;
    }
    const QString title = window_->windowTitle().simplified();
    if (wait == Wait::UntilSeen) {
        QMessageBox::warning(nullptr, title, message);
        return;
    }
    if (QMessageBox* open = openBoxOfKind(window_, kind)) {
        open->setText(message);
        open->raise();
        open->activateWindow();
        return;
    }
    // Not modal to the application: the panel's timers and handlers go on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window_);
    box->setProperty(kindProperty, kind);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace panel
