// SPDX-License-Identifier: MIT
#include "operator_messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace panel {
namespace {

// Each open box carries the kind of its message, by which a message of the same kind finds it.
constexpr char kindProperty[] = "messageKind";

constexpr char16_t wordJoiner = u'\u2060';
constexpr char16_t noBreakSpace = u'\u00a0';

bool isAscii(const QString& word) {
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A word that a shell would take as a path or an option.
bool isPathOrOption(const QString& word) {
    return word.contains(u'/') || word.startsWith(u'-') || word.startsWith(u"(-") ||
           word.contains(u'$');
}

// A path breaks after each '/', an option after its '-': joined to its neighbours, no character
// of such a word starts a line.
QString unbreakable(const QString& word) {
    QString joined;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (i > 0)
            joined += wordJoiner;
        joined += word.at(i);
    }
    return joined;
}

QMessageBox* openBoxOfKind(const QWidget* window, int kind) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        if (box->isVisible() && box->property(kindProperty) == QVariant(kind))
            return box;
    return nullptr;
}

// A box whose text keeps its paths and commands whole, and that copies the message as it was
// written, without the characters that hold those together.
class MessageBox : public QMessageBox {
public:
    MessageBox(const QString& title, const QString& message, QWidget* parent)
        : QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent) {
        setMessage(message);
    }
    void setMessage(const QString& message) {
        message_ = message;
        setText(keepPathsAndCommandsWhole(message));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
#if QT_CONFIG(clipboard)
        if (event == QKeySequence::Copy) {
            QGuiApplication::clipboard()->setText(windowTitle() + u'\n' + message_ + u'\n');
            event->accept();
            return;
        }
#endif
        QMessageBox::keyPressEvent(event);
    }

private:
    QString message_;
};

} // namespace

QString keepPathsAndCommandsWhole(const QString& message) {
    QStringList lines;
    for (const QString& line : message.split(u'\n')) {
        const QStringList words = line.split(u' ');
        QString laid;
        for (qsizetype i = 0; i < words.size();) {
            // A command: words of Latin letters, digits and signs in a row, one of them a path
            // or an option ("ln -s /dev/ttyUSB0 ...", "(sudo usermod -aG dialout $USER)").
            qsizetype end = i;
            bool command = false;
            while (end < words.size() && !words[end].isEmpty() && isAscii(words[end])) {
                command = command || isPathOrOption(words[end]);
                ++end;
            }
            if (i > 0)
                laid += u' ';
            if (command && end - i > 1) {
                QStringList parts;
                for (qsizetype w = i; w < end; ++w)
                    parts << unbreakable(words[w]);
                laid += parts.join(QChar(noBreakSpace));
                i = end;
            } else {
                laid += isPathOrOption(words[i]) ? unbreakable(words[i]) : words[i];
                ++i;
            }
        }
        lines << laid;
    }
    return lines.join(u'\n');
}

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
        MessageBox(title, message, nullptr).exec();
        return;
    }
    if (QMessageBox* open = openBoxOfKind(window_, static_cast<int>(kind))) {
        static_cast<MessageBox*>(open)->setMessage(message);
        open->raise();
        open->activateWindow();
        return;
    }
    // Not modal to the application: the panel's timers and handlers go on behind it.
    auto* box = new MessageBox(title, message, window_);
    box->setProperty(kindProperty, static_cast<int>(kind));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace panel
