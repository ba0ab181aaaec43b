// SPDX-License-Identifier: MIT
#include "numbers/numbers.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace numbers;

// Pins down how numbers are read from text, written as text and rounded to narrower types. A slot
// ending in _data fills a table, and QTest runs the slot of the same name without that suffix once
// per row, where QFETCH looks the columns up by name and type at run time, so a renamed or retyped
// column must change in both. The two range tests have no table and run once. The class has no
// fields, so rows share nothing and may be added in any order.
class NumbersTest : public QObject {
    Q_OBJECT
private slots:
    void leadingNumber_data();
    void leadingNumber();
    void signedBlankAndFileTexts_data();
    void signedBlankAndFileTexts();
    void singlePrecisionTexts_data();
    void singlePrecisionTexts();
    void textsRoundTripThroughLeadingNumber_data();
    void textsRoundTripThroughLeadingNumber();
    void displayTextFollowsTheLocale_data();
    void displayTextFollowsTheLocale();
    void wholeNumbersReadAsTheGeneralRuleWrites_data();
    void wholeNumbersReadAsTheGeneralRuleWrites();
    void roundingTiesToEven_data();
    void roundingTiesToEven();
    void integerRanges();
    void singlePrecisionRange();
};

// The rows spell out the reading rules. Blanks, tabs and line feeds are skipped even between
// digits, so "1 2 3" is 123, while a carriage return ends the number, so "3\r4" is 3. Reading
// stops at the first character that does not fit and keeps what came before it. Text that yields
// no digits gives 0, not an error.
void NumbersTest::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    const double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("whole") << "10" << 10.0;
    QTest::newRow("leading blank") << " 10" << 10.0;
    QTest::newRow("blanks inside") << "1 2 3" << 123.0;
    QTest::newRow("tabs and line feeds") << "\t4\n2\n" << 42.0;
    QTest::newRow("minus") << "-5" << -5.0;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    QTest::newRow("plus") << "+7" << 7.0;
    // The second sign cannot start a number, so no digit follows the first one and the result is
    // 0, neither 5 nor -5.
    QTest::newRow("two signs") << "--5" << 0.0;
    QTest::newRow("fraction") << "0.125" << 0.125;
    QTest::newRow("no integer part") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("second point ends it") << "1.2.3" << 1.2;
    QTest::newRow("comma ends it") << "12,5" << 12.0;
    QTest::newRow("letters end it") << "12abc" << 12.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("carriage return ends it") << "3\r4" << 3.0;
    QTest::newRow("exponent E") << "1E3" << 1000.0;
    QTest::newRow("exponent e with sign") << "2.5e+1" << 25.0;
    // D marks an exponent just as E does: 1 times 10 to the power -2 is 0.01.
    QTest::newRow("exponent D") << "1D-2" << 0.01;
    QTest::newRow("exponent with blanks") << "1 e 2" << 100.0;
    // An exponent letter with no digits after it, with or without a sign, leaves the digits before
    // it standing: 7, not 0.
    QTest::newRow("exponent without digits") << "7E" << 7.0;
    QTest::newRow("exponent sign without digits") << "7e-" << 7.0;
    // After &H digits count in base 16 (1 * 16 + 15 = 31), after &O in base 8 (1 * 8 + 7 = 15). An
    // 8 is no octal digit, so "&o78" ends after the 7.
    QTest::newRow("hex") << "&H1F" << 31.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    QTest::newRow("octal stops at 8") << "&o78" << 7.0;
    QTest::newRow("unknown prefix") << "&X1" << 0.0;
    // Out-of-range texts still give a value: overflow gives an infinity with the number's sign,
    // underflow gives 0.
    QTest::newRow("huge") << "1e400" << inf;
    QTest::newRow("huge negative") << "-1e400" << -inf;
    QTest::newRow("tiny") << "1e-400" << 0.0;
    // The exponent itself is too large for a 32-bit integer, so it must not wrap round to a small
    // or negative one.
    QTest::newRow("very long exponent") << "1e99999999999999" << inf;
    // Zero digits stay zero whatever the exponent; scaling by an infinite power of ten would give
    // NaN instead.
    QTest::newRow("zeros before huge exponent") << "0.000e999" << 0.0;
    // U+0661 is the Arabic-Indic digit one. QChar::isDigit accepts it, but the expected 0 demands
    // that reading does not.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0661") << 0.0;
}

void NumbersTest::leadingNumber() {
    QFETCH(QString, text);
    QFETCH(double, value);
    // The namespace is spelled out because the bare name would find this slot first. QCOMPARE
    // allows finite doubles a tiny relative difference, but an expected 0 matches nothing except
    // zero.
    QCOMPARE(numbers::leadingNumber(text), value);
}

// The two texts differ for values that are not negative: the signed one puts a blank where a minus
// would stand, the file one starts with the digit. Both use a point, whatever the locale.
void NumbersTest::signedBlankAndFileTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("signedBlank");
    QTest::addColumn<QString>("file");

    QTest::newRow("whole") << 10.0 << " 10"
                           << "10";
    QTest::newRow("zero") << 0.0 << " 0"
                          << "0";
    // The sign of negative zero is dropped, so it reads the same as plain zero in both texts.
    QTest::newRow("negative zero") << -0.0 << " 0"
                                   << "0";
    QTest::newRow("negative") << -5.0 << "-5"
                              << "-5";
    QTest::newRow("fraction") << 0.125 << " 0.125"
                              << "0.125";
    QTest::newRow("negative fraction") << -2.5 << "-2.5"
                                       << "-2.5";
    QTest::newRow("no trailing zeros") << 1000.0 << " 1000"
                                       << "1000";
    // The sum is 0.30000000000000004 as a double; rounded to 15 significant digits it is 0.3.
    QTest::newRow("15 digits") << 0.1 + 0.2 << " 0.3"
                               << "0.3";
    QTest::newRow("15 digits kept") << 123456789012345.0 << " 123456789012345"
                                    << "123456789012345";
    // One digit more than the 15 kept: ...3456 rounds to ...346 and the text turns to exponent
    // form, whereas the 15-digit row above stays plain.
    QTest::newRow("16 digits") << 1234567890123456.0 << " 1.23456789012346E+15"
                               << "1.23456789012346E+15";
    QTest::newRow("small") << 0.00001 << " 1E-05"
                           << "1E-05";
    // Infinity is written as a number beyond the range of a double, so that reading it back
    // overflows to infinity again.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << " 1E+999"
                              << "1E+999";
}

void NumbersTest::signedBlankAndFileTexts() {
    QFETCH(double, value);
    QFETCH(QString, signedBlank);
    QFETCH(QString, file);
    QCOMPARE(signedBlankText(value), signedBlank);
    QCOMPARE(fileText(value), file);
}

void NumbersTest::singlePrecisionTexts_data() {
    // The column is float so that the text functions receive single precision values; a double
    // column would pass the widened ones instead.
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("signedBlank");
    QTest::addColumn<QString>("file");

    QTest::newRow("design steps per mm") << 64.0f << " 64"
                                         << "64";
    QTest::newRow("fraction") << 0.125f << " 0.125"
                              << "0.125";
    // 0.1f is 0.100000001490116...: seven digits hide the error a double would show.
    QTest::newRow("inexact fraction") << 0.1f << " 0.1"
                                      << "0.1";
    QTest::newRow("more than 7 digits") << 1.23456789f << " 1.234568"
                                        << "1.234568";
    QTest::newRow("steps per metre") << 64000.0f << " 64000"
                                     << "64000";
    QTest::newRow("negative") << -3.5f << "-3.5"
                              << "-3.5";
}

void NumbersTest::singlePrecisionTexts() {
    QFETCH(float, value);
    QFETCH(QString, signedBlank);
    QFETCH(QString, file);
    QCOMPARE(signedBlankText(value), signedBlank);
    QCOMPARE(fileText(value), file);
}

void NumbersTest::textsRoundTripThroughLeadingNumber_data() {
    QTest::addColumn<double>("value");
    // The largest double is about 1.7976931348623157e308. Cut to 15 digits it becomes
    // 1.79769313486232e308, which is larger and would read back as infinity.
    const double largest = std::numeric_limits<double>::max();
    QTest::newRow("0.1") << 0.1;
    QTest::newRow("-7.25") << -7.25;
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("15 digits") << 123456789012345.0;
    QTest::newRow("1e-300") << 1e-300;
    QTest::newRow("-1e20") << -1e20;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    // At the top of the range 15 digits would round past the largest double: the text there
    // takes the digits that read back as the value, never an infinity.
    QTest::newRow("the largest double") << largest;
    QTest::newRow("the most negative double") << -largest;
    // The neighbouring double one step towards zero, which rounds up past the limit in the same
    // way.
    QTest::newRow("just below the largest") << std::nextafter(largest, 0.0);
    // Close to the limit but exact in 14 digits, so this value needs no extra ones; the test also
    // compares its text literally.
    QTest::newRow("1.7976931348623e308") << 1.7976931348623e308;
}

void NumbersTest::textsRoundTripThroughLeadingNumber() {
    QFETCH(double, value);
    QCOMPARE(numbers::leadingNumber(fileText(value)), value);
    // The signed text can be read back because a leading blank is skipped.
    if (std::isfinite(value))
        QCOMPARE(numbers::leadingNumber(signedBlankText(value)), value);
    if (value == 1.7976931348623e308)
        QCOMPARE(fileText(value), QStringLiteral("1.7976931348623E+308"));
}

void NumbersTest::displayTextFollowsTheLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The product is 0.30000000000000004, so this checks both the rounding to 15 digits and the
    // locale's decimal sign.
    QTest::newRow("ru fraction") << russian << 0.1 * 3 << "0,3";
    QTest::newRow("en fraction") << english << 0.1 * 3 << "0.3";
    QTest::newRow("ru whole") << russian << 100.0 << "100";
    QTest::newRow("ru no group separator") << russian << 32768.0 << "32768";
    QTest::newRow("en no group separator") << english << 1234567.0 << "1234567";
    QTest::newRow("negative has its sign") << english << -2.5 << "-2.5";
    QTest::newRow("negative zero") << english << -0.0 << "0";
}

void NumbersTest::displayTextFollowsTheLocale() {
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(displayText(value, locale), text);
}

// Whole numbers take a short path of their own; whatever the locale, their text must be the one
// the locale's general number formatting gives.
void NumbersTest::wholeNumbersReadAsTheGeneralRuleWrites_data() {
    QTest::addColumn<QLocale>("locale");
    // These locales can differ in decimal sign, grouping, minus sign and even in the digits
    // themselves, which text built from ASCII characters would miss.
    const char* const names[] = {"C",     "en_US", "ru_RU", "de_DE", "de_CH", "fr_FR",
                                 "sv_SE", "hi_IN", "ar_EG", "fa_IR", "bn_BD", "mr_IN"};
    for (const char* name : names)
        QTest::newRow(name) << QLocale(QString::fromLatin1(name));
    // This row depends on the settings of the machine that runs the test.
    QTest::newRow("system") << QLocale::system();
}

void NumbersTest::wholeNumbersReadAsTheGeneralRuleWrites() {
    QFETCH(QLocale, locale);
    QLocale general = locale;
    // Display texts have no group separators, so the reference must leave them out too. The other
    // options are kept, and the locale handed to displayText stays unchanged.
    general.setNumberOptions(general.numberOptions() | QLocale::OmitGroupSeparator);
    // The values sit around the places where the text could change: a new digit, the first group
    // at 1000, the 16-bit limit, and 999999999999999, the last whole number that fits 15 digits.
    // The fractions at the end are not whole.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             7.0,
                             9.0,
                             10.0,
                             999.0,
                             1000.0,
                             32767.0,
                             32768.0,
                             1234567.0,
                             -1.0,
                             -640.0,
                             -32768.0,
                             1e14,
                             -1e14,
                             999999999999999.0,
                             -999999999999999.0,
                             1e15,
                             123456789012345678.0,
                             2.5,
                             -0.5};
    // The comparison with 0 is also true for -0.0, so the reference for negative zero is the text
    // of plain zero.
    for (const double value : values)
        QCOMPARE(displayText(value, locale), general.toString(value == 0 ? 0.0 : value, 'g', 15));
}

// A half goes to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2 again. Rounding
// halves away from zero would fail the first and third rows.
void NumbersTest::roundingTiesToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("-0.5") << -0.5 << -0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("0.6") << 0.6 << 1.0;
    QTest::newRow("below half") << 2.4999 << 2.0;
}

void NumbersTest::roundingTiesToEven() {
    QFETCH(double, value);
    QFETCH(double, expected);
    // The expected value is cast to an integer first, so the -0.0 of one row becomes plain 0.
    // Wrapping it in an optional also demands that a value is present.
    QCOMPARE(roundedToInt32(value),
             std::optional<std::int32_t>(static_cast<std::int32_t>(expected)));
}

// The range is judged after rounding. 32767.4 becomes 32767 and fits; -32768.5 is a tie that goes
// to the even -32768 and fits; 32767.5 goes to 32768 and gives no value.
void NumbersTest::integerRanges() {
    QCOMPARE(roundedToInt16(32767.4), std::optional<std::int16_t>(32767));
    QCOMPARE(roundedToInt16(-32768.5), std::optional<std::int16_t>(-32768));
    QCOMPARE(roundedToInt16(32767.5), std::nullopt);
    // NaN and infinity have no integer to round to, so they give an empty optional instead of a
    // clamped number.
    QCOMPARE(roundedToInt16(std::nan("")), std::nullopt);
    QCOMPARE(roundedToInt16(-std::numeric_limits<double>::infinity()), std::nullopt);
    QCOMPARE(roundedToInt32(2147483647.0), std::optional<std::int32_t>(2147483647));
    // A double holds this half exactly; the tie goes to 2147483648, one past the 32-bit limit.
    QCOMPARE(roundedToInt32(2147483647.5), std::nullopt);
}

void NumbersTest::singlePrecisionRange() {
    QCOMPARE(roundedToSingle(0.125), 0.125f);
    // Floats just above 1 are about 1.2e-7 apart, so an excess of 1e-9 rounds away.
    QCOMPARE(roundedToSingle(1.0 + 1e-9), 1.0f);
    // The largest float is about 3.4e38. Beyond it the result is an infinity with the same sign,
    // not an empty value as for the integers.
    QCOMPARE(roundedToSingle(1e39), std::numeric_limits<float>::infinity());
    QCOMPARE(roundedToSingle(-1e39), -std::numeric_limits<float>::infinity());
    // The limit itself is still in range and must stay finite.
    QCOMPARE(roundedToSingle(double(std::numeric_limits<float>::max())),
             std::numeric_limits<float>::max());
}

// This main creates no GUI application, so the test needs no display. The moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(NumbersTest)
#include "test_numbers.moc"
