// SPDX-License-Identifier: MIT
#include "operator_messages.h"

#include <QMessageBox>
#include <QVariant>
#include <QWidget>

namespace panel {
namespace {

// Each open box carries the kind of its message, by which a message of the same kind finds it.
constexpr char kindProperty[] = "messageKind";

QMessageBox* openBoxOfKind(const QWidget* window, int kind) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        if (box->isVisible() && box->property(kindProperty) == QVariant(kind))
            return box;
    return nullptr;
}

} // namespace

OperatorMessages::OperatorMessages(QWidget* window, Sink sink, EventLog log)
    : QObject(window), window_(window), sink_(std::move(sink)), log_(std::move(log)) {}

void OperatorMessages::note(const QString& event) const {
    log_.write(event);
}

void OperatorMessages::report(Kind kind, const QString& message, Wait wait) const {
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
    if (QMessageBox* open = openBoxOfKind(window_, static_cast<int>(kind))) {
        open->setText(message);
        open->raise();
        open->activateWindow();
        return;
    }
    // Not modal to the application: the panel's timers and handlers go on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window_);
    box->setProperty(kindProperty, static_cast<int>(kind));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace panel
