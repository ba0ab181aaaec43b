// SPDX-License-Identifier: MIT
// Qt's own texts follow the operator's language: the context menu of an entry, the buttons of
// a message box.

#include "qt_translations.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

QStringList menuTexts() {
    QLineEdit entry(QStringLiteral("10"));
    // The caller owns this menu. Declared after the entry, it is destroyed before it. Its texts
    // are translated when it is made, so a call after the translations are installed shows the new
    // language.
    std::unique_ptr<QMenu> menu(entry.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// One Cyrillic letter is enough, so Latin shortcut names beside the text do no harm.
bool isCyrillic(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]")));
}

} // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void russianOperatorGetsRussianMenusAndButtons();
};

void QtTranslationsTest::russianOperatorGetsRussianMenusAndButtons() {
    // Must be read before the installation, which affects the whole application.
    const QStringList english = menuTexts();
    QVERIFY(english.contains(QStringLiteral("&Undo")) || english.first().contains(u"Undo"));

    QCOMPARE(app::installQtTranslations(*qApp, QLocale(QLocale::Russian, QLocale::Russia)), 1);
    const QStringList russian = menuTexts();
    // Equal sizes show that the loop below checks as many entries as the English menu had.
    QCOMPARE(russian.size(), english.size());
    for (const QString& text : russian)
        QVERIFY2(isCyrillic(text), qPrintable(text));

    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("m"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY2(isCyrillic(box.button(QMessageBox::Cancel)->text()),
             qPrintable(box.button(QMessageBox::Cancel)->text()));
}

// Widgets need a QApplication, which QTEST_MAIN creates and the guiless form does not.
QTEST_MAIN(QtTranslationsTest)
#include "test_qt_translations.moc"
