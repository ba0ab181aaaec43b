// SPDX-License-Identifier: MIT
#include "operator_messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace panel {
namespace {

// Each open box carries the kind of its message, by which a message of the same kind finds it.
constexpr char kindProperty[] = "messageKind";

bool isAscii(const QString& word) {
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A word that a shell would take as a path or an option.
bool isPathOrOption(const QString& word) {
    return word.contains(u'/') || word.startsWith(u'-') || word.startsWith(u"(-") ||
           word.contains(u'$');
}

// Commands are named in small letters ("ln", "sudo"), a port or a device is not ("COM2").
bool startsCommand(const QString& word) {
    const QString name = word.startsWith(u'(') ? word.mid(1) : word;
    return !name.isEmpty() && name.at(0) >= u'a' && name.at(0) <= u'z' && isAscii(name);
}

// The parts of one line of a message that a line break may stand between: its words, and each
// command whole ("ln -s /dev/ttyUSB0 ...", "(sudo usermod -aG dialout $USER)": words of Latin
// letters, digits and signs in a row, one of them a path or an option).
QStringList unbrokenParts(const QString& line) {
    const QStringList words = line.split(u' ');
    QStringList parts;
    for (qsizetype i = 0; i < words.size();) {
        qsizetype end = i;
        bool command = startsCommand(words[i]);
        bool withPathOrOption = false;
        while (command && end < words.size() && !words[end].isEmpty() && isAscii(words[end])) {
            withPathOrOption = withPathOrOption || isPathOrOption(words[end]);
            ++end;
        }
        if (command && withPathOrOption && end - i > 1) {
            parts << words.mid(i, end - i).join(u' ');
            i = end;
        } else {
            parts << words[i];
            ++i;
        }
    }
    return parts;
}

QMessageBox* openBoxOfKind(const QWidget* window, int kind) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        if (box->isVisible() && box->property(kindProperty) == QVariant(kind))
            return box;
    return nullptr;
}

// The message as the box shows it, in place of the box's own label, whose text stays the message
// as written (for the box's text() and Ctrl+C). Its lines are laid out here, broken between
// words only (Qt would break a path after any '/' or '-'), at the width the box would choose,
// but measured between whole words: no line is narrower than its widest word. Nothing is added
// to the text to hold words together, so a screen reader reads each path as one word.
class MessageText : public QLabel {
public:
    explicit MessageText(const QLabel& shown, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setAlignment(shown.alignment());
        setContentsMargins(shown.contentsMargins());
        setTextInteractionFlags(shown.textInteractionFlags());
        setOpenExternalLinks(false);
        setSizePolicy(shown.sizePolicy());
    }
    void setMessage(const QString& message) {
        message_ = message;
        // Read as written, not as the lines fall.
        setAccessibleName(message);
        layOut();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            layOut();
    }

private:
    void layOut() {
        // As a message box decides: at most half the screen and 500 pixels, unless a word
        // needs more.
        const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        const int limit = qMin(shownOn->availableGeometry().width() / 2, 500);
        setText(messageLines(message_, fontMetrics(), limit).join(u'\n'));
    }

    QString message_;
};

// A box whose lines keep its paths and commands whole; its text, and what Ctrl+C copies, is the
// message as written, without the characters that hold those together.
class MessageBox : public QMessageBox {
public:
    MessageBox(const QString& title, const QString& message, QWidget* parent)
        : QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent) {
        if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown_ = new MessageText(*label, this);
            // The layout hands back the place the box's label had, for the caller to free.
            std::unique_ptr<QLayoutItem> replaced(layout() ? layout()->replaceWidget(label, shown_)
                                                           : nullptr);
            if (replaced)
                label->hide();
            else
                delete shown_.data();
        }
        setMessage(message);
    }
    void setMessage(const QString& message) {
        setText(message);
        if (shown_)
            shown_->setMessage(message);
    }

protected:
    // Qt's box copies its text on Windows only.
    void keyPressEvent(QKeyEvent* event) override {
#if QT_CONFIG(clipboard)
        if (event == QKeySequence::Copy) {
            QGuiApplication::clipboard()->setText(windowTitle() + u'\n' + text() + u'\n');
            event->accept();
            return;
        }
#endif
        QMessageBox::keyPressEvent(event);
    }

private:
    QPointer<MessageText> shown_;
};

} // namespace

QStringList messageLines(const QString& message, const QFontMetrics& metrics, int limit) {
    const QStringList written = message.split(u'\n');
    int longestLine = 0;
    int widestPart = 0;
    for (const QString& line : written) {
        longestLine = qMax(longestLine, metrics.horizontalAdvance(line));
        for (const QString& part : unbrokenParts(line))
            widestPart = qMax(widestPart, metrics.horizontalAdvance(part));
    }
    const int width = qMax(widestPart, qMin(longestLine, limit));
    QStringList lines;
    for (const QString& line : written) {
        // Blanks that indent a line are parts too, empty ones, and are kept.
        QString laid;
        bool started = false;
        for (const QString& part : unbrokenParts(line)) {
            const QString longer = started ? laid + u' ' + part : part;
            if (started && !laid.trimmed().isEmpty() && metrics.horizontalAdvance(longer) > width) {
                lines << laid;
                laid = part;
            } else {
                laid = longer;
            }
            started = true;
        }
        lines << laid;
    }
    return lines;
}

OperatorMessages::OperatorMessages(QWidget* window, Sink sink, EventLog log)
    : QObject(window), window_(window), sink_(std::move(sink)), log_(std::move(log)) {}

void OperatorMessages::note(const QString& event) const {
    log_.write(event);
}

void OperatorMessages::logAlone(const QString& message) const {
    log_.write(QStringLiteral("сообщение: ") + message);
}

void OperatorMessages::reportWhenShown(Kind kind, const QString& message) const {
    QTimer::singleShot(0, this, [this, kind, message] { report(kind, message); });
}

void OperatorMessages::report(Kind kind, const QString& message, Wait wait) const {
    logAlone(message);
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
