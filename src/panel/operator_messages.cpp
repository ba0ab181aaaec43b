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
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <memory>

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

// Commands are named in small letters ("ln", "sudo"), a port or a device is not ("COM2").
bool startsCommand(const QString& word) {
    const QString name = word.startsWith(u'(') ? word.mid(1) : word;
    return !name.isEmpty() && name.at(0) >= u'a' && name.at(0) <= u'z' && isAscii(name);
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

// The message as the box shows it, in place of the box's own label, whose text stays the message
// as written (for the box's text(), Ctrl+C and assistive technology). Its width is the one the
// box would choose, but measured between whole words: no line is narrower than its widest word.
class MessageText : public QLabel {
public:
    explicit MessageText(const QLabel& shown, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(shown.alignment());
        setContentsMargins(shown.contentsMargins());
        setTextInteractionFlags(shown.textInteractionFlags());
        setOpenExternalLinks(false);
        setSizePolicy(shown.sizePolicy());
    }
    QSize minimumSizeHint() const override {
        const int width = preferredWidth();
        return {width, heightForWidth(width)};
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

private:
    int preferredWidth() const {
        // As a message box decides: at most half the screen and 500 pixels, unless a word
        // needs more.
        const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        const int limit = qMin(shownOn->availableGeometry().width() / 2, 500);
        const QFontMetrics metrics(font());
        int longestLine = 0;
        int widestWord = 0;
        for (const QString& line : text().split(u'\n')) {
            longestLine = qMax(longestLine, metrics.horizontalAdvance(line));
            for (const QString& word : line.split(u' '))
                widestWord = qMax(widestWord, metrics.horizontalAdvance(word));
        }
        const QMargins margins = contentsMargins();
        return qMax(widestWord, qMin(longestLine, limit)) + margins.left() + margins.right() +
               2 * qMax(0, margin()) + 1;
    }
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
            shown_->setText(keepPathsAndCommandsWhole(message));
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

QString keepPathsAndCommandsWhole(const QString& message) {
    QStringList lines;
    for (const QString& line : message.split(u'\n')) {
        const QStringList words = line.split(u' ');
        QString laid;
        for (qsizetype i = 0; i < words.size();) {
            // A command: words of Latin letters, digits and signs in a row, one of them a path
            // or an option ("ln -s /dev/ttyUSB0 ...", "(sudo usermod -aG dialout $USER)").
            qsizetype end = i;
            bool command = startsCommand(words[i]);
            bool withPathOrOption = false;
            while (command && end < words.size() && !words[end].isEmpty() && isAscii(words[end])) {
                withPathOrOption = withPathOrOption || isPathOrOption(words[end]);
                ++end;
            }
            command = command && withPathOrOption;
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
