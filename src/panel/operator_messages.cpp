#include "operator_messages.h"

#include <QMessageBox>
#include <QWidget>

namespace panel {

OperatorMessages::OperatorMessages(QWidget* window, Sink sink)
    : QObject(window), window_(window), sink_(std::move(sink)) {}

void OperatorMessages::report(const QString& message, Wait wait) const {
    if (sink_) {
        sink_(message);
        return;
    }
    const QString title = window_->windowTitle().simplified();
    if (wait == Wait::UntilSeen) {
        QMessageBox::warning(nullptr, title, message);
        return;
    }
    // Not modal to the application: the panel's timers and handlers go on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace panel
