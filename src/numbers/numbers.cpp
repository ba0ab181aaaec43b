// SPDX-License-Identifier: MIT
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace numbers {
namespace {

bool isSkipped(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Walks a text the way the leading-number rule sees it: blanks, tabs and line feeds do not
// exist, every other character does.
class Cursor {
public:
    explicit Cursor(QStringView text) : text_(text) { skip(); }
    bool atEnd() const { return pos_ >= text_.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : text_[pos_].unicode(); }
    void next() {
        ++pos_;
        skip();
    }

private:
    void skip() {
        while (pos_ < text_.size() && isSkipped(text_[pos_]))
            ++pos_;
    }
    QStringView text_;
    qsizetype pos_ = 0;
};

bool isDigit(char16_t c, int base) {
    if (base == 16)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (base == 8)
        return c >= u'0' && c <= u'7';
    return c >= u'0' && c <= u'9';
}

int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return c - u'A' + 10;
}

double prefixedInteger(Cursor& cursor, int base) {
    double value = 0;
    for (; isDigit(cursor.peek(), base); cursor.next())
        value = value * base + digitValue(cursor.peek());
    return value;
}

double decimalNumber(Cursor& cursor) {
    std::string literal;
    bool negative = false;
    if (cursor.peek() == u'+' || cursor.peek() == u'-') {
        negative = cursor.peek() == u'-';
        cursor.next();
    }
    // The decimal exponent of the first significant digit, to tell overflow from underflow.
    long magnitude = 0;
    bool significant = false;
    bool seenPoint = false;
    bool seenDigit = false;
    for (;; cursor.next()) {
        const char16_t c = cursor.peek();
        if (isDigit(c, 10)) {
            seenDigit = true;
            literal += static_cast<char>(c);
            if (c != u'0')
                significant = true;
            if (!seenPoint && significant)
                ++magnitude;
            if (seenPoint && !significant)
                --magnitude;
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
            literal += '.';
        } else {
            break;
        }
    }
    if (!seenDigit || !significant)
        return 0.0;

    const char16_t marker = cursor.peek();
    if (marker == u'E' || marker == u'e' || marker == u'D' || marker == u'd') {
        cursor.next();
        bool negativeExponent = false;
        if (cursor.peek() == u'+' || cursor.peek() == u'-') {
            negativeExponent = cursor.peek() == u'-';
            cursor.next();
        }
        long exponent = 0;
        bool exponentDigits = false;
        for (; isDigit(cursor.peek(), 10); cursor.next()) {
            exponentDigits = true;
            if (exponent < 100000)
                exponent = exponent * 10 + (cursor.peek() - u'0');
        }
        if (exponentDigits) {
            if (negativeExponent)
                exponent = -exponent;
            literal += 'e' + std::to_string(exponent);
            magnitude += exponent;
        }
    }

    double value = 0;
    const auto [end, error] =
        std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (error == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

QString formatted(double value, int significantDigits, bool isFloat) {
    if (std::isnan(value) || value == 0)
        return QStringLiteral("0");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("1E+999") : QStringLiteral("-1E+999");
    char buffer[64];
    const auto result =
        isFloat ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                                std::chars_format::general, significantDigits)
                : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                significantDigits);
    // Near the top of the range the rounding to 15 digits can go past the largest double,
    // and the text would read back as an infinity: such a value takes the digits that read
    // back as itself.
    double readBack = 0;
    const auto [end, error] = std::from_chars(buffer, result.ptr, readBack);
    const char* last = result.ptr;
    if (!isFloat && error == std::errc::result_out_of_range)
        last = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    QString text = QString::fromLatin1(buffer, last - buffer);
    text.replace(u'e', u'E');
    return text;
}

QString withSignPlace(QString text) {
    return text.startsWith(u'-') ? text : u' ' + text;
}

} // namespace

double leadingNumber(QStringView text) {
    Cursor cursor(text);
    if (cursor.peek() == u'&') {
        cursor.next();
        const char16_t kind = cursor.peek();
        if (kind == u'H' || kind == u'h') {
            cursor.next();
            return prefixedInteger(cursor, 16);
        }
        if (kind == u'O' || kind == u'o') {
            cursor.next();
            return prefixedInteger(cursor, 8);
        }
        return 0;
    }
    return decimalNumber(cursor);
}

QString signedBlankText(double value) {
    return withSignPlace(formatted(value, 15, false));
}
QString signedBlankText(float value) {
    return withSignPlace(formatted(value, 7, true));
}
QString fileText(double value) {
    return formatted(value, 15, false);
}
QString fileText(float value) {
    return formatted(value, 7, true);
}

namespace {

// Whole numbers of at most 15 digits (a step number, the distance of a whole step length) are
// what the read-outs show on every tick. Their display text is their digits, with the sign if
// negative: 'g' with 15 digits writes no exponent below 1E15. That needs none of the locale's
// general formatting, as long as the locale writes ASCII digits and a plain "-"; for any other
// (Arabic-Indic digits, a U+2212 minus) the general path is the one that knows.
std::optional<QString> wholeNumberText(double value, const QLocale& locale) {
    if (!(std::fabs(value) < 1e15) || value != std::trunc(value))
        return std::nullopt;
    if (QStringView(locale.zeroDigit()) != u"0")
        return std::nullopt;
    if (value < 0 && QStringView(locale.negativeSign()) != u"-")
        return std::nullopt;
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    return QString::fromLatin1(buffer, end.ptr - buffer);
}

} // namespace

QString displayText(double value, const QLocale& locale) {
    if (auto text = wholeNumberText(value, locale))
        return *std::move(text);
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value == 0 ? 0.0 : value, 'g', 15);
}

float roundedToSingle(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isfinite(value) && std::fabs(value) > largest) {
        // The float range ends half an ulp beyond its largest value; past that the nearest
        // float is an infinity, and converting such a double is not defined in C++.
        const double ulp = largest - std::nextafter(static_cast<float>(largest), 0.0f);
        if (std::fabs(value) >= largest + ulp / 2)
            return value > 0 ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
        return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

namespace {
template <typename Int> std::optional<Int> roundedTo(double value) {
    // The default rounding mode: nearest, ties to even.
    const double whole = std::nearbyint(value);
    if (!(whole >= std::numeric_limits<Int>::min() && whole <= std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(whole);
}
} // namespace

std::optional<std::int16_t> roundedToInt16(double value) {
    return roundedTo<std::int16_t>(value);
}
std::optional<std::int32_t> roundedToInt32(double value) {
    return roundedTo<std::int32_t>(value);
}

} // namespace numbers
