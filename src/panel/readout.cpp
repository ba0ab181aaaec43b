// SPDX-License-Identifier: MIT
#include "widgets.h"

#include <QEvent>
#include <QGlyphRun>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace panel {

// Draws a caption on one line, in a smaller font when it is wider than the contents rectangle.
// paintEvent() first lets drawGlyphs() place the glyphs itself; where the label's set-up or the
// font's characters rule that out, it falls back to Label's painting or to the style's text
// drawing. Both ways take their size from the fittedPixelSize() pair, where 0 stands for the
// font's own size. The raw fonts are kept in glyphs_ and smaller_, filled on demand by glyphsAt()
// and emptied when the font changes.
Readout::Readout(const QString& caption, QWidget* parent) : Label(caption, Sizing::Fixed, parent) {
    // Label turns word wrap on for Sizing::Fixed, and drawGlyphs() refuses a wrapped label.
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

void Readout::changeEvent(QEvent* event) {
    Label::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // An invalid raw font makes glyphsAt() build it again; kept, the old one would go on being
        // measured and drawn.
        glyphs_ = QRawFont();
        smaller_ = QRawFont();
    }
}

namespace {

QFont atPixelSize(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    return font;
}

// The glyphs of the whole text, or none where the font lacks a character.
QList<quint32> glyphsOf(const QRawFont& font, const QString& text) {
    QList<quint32> indexes = font.glyphIndexesForString(text);
    // Glyph 0 is the font's "missing" glyph. A character outside the basic plane takes two QChars
    // but one glyph, so the sizes differ and it is refused as well. An empty text also gives an
    // empty list.
    if (indexes.size() != text.size() || indexes.contains(0u))
        return {};
    return indexes;
}

qreal widthOf(const QList<QPointF>& advances) {
    qreal width = 0;
    for (const QPointF& advance : advances)
        width += advance.x();
    return width;
}

} // namespace

// The reference points into the cache: one to smaller_ changes its font at the next call for
// another smaller size, while one to glyphs_ holds until the font changes.
const QRawFont& Readout::glyphsAt(int pixelSize) const {
    if (!glyphs_.isValid())
        glyphs_ = QRawFont::fromFont(font());
    if (pixelSize <= 0 || pixelSize == glyphs_.pixelSize())
        return glyphs_;
    if (!smaller_.isValid() || smaller_.pixelSize() != pixelSize)
        smaller_ = QRawFont::fromFont(atPixelSize(font(), pixelSize));
    return smaller_;
}

qreal Readout::widthAt(int pixelSize, bool byGlyphs) const {
    const QString caption = text();
    // The measure has to match the painting: drawGlyphs() adds up bare advances, while the
    // fallback goes through Qt's text layout, which can take lacking characters from other fonts.
    if (byGlyphs) {
        const QRawFont& glyphs = glyphsAt(pixelSize);
        return widthOf(glyphs.advancesForGlyphIndexes(glyphsOf(glyphs, caption)));
    }
    return QFontMetricsF(pixelSize > 0 ? atPixelSize(font(), pixelSize) : font())
        .horizontalAdvance(caption);
}

// A smaller size is found from the width at the font's own size, in whole pixels, and checked,
// since hinting does not shrink every advance in proportion.
int Readout::fittedPixelSize(qreal ownWidth, bool byGlyphs) const {
    const qreal room = contentsRect().width();
    if (ownWidth <= room)
        return 0;
    const qreal ownSize = byGlyphs ? glyphsAt(0).pixelSize() : QFontInfo(font()).pixelSize();
    // Rounded down: 24 px, 110 wide, in a room of 100 gives 21.8, so 21 is tried first. The floor
    // of 1 matters because 0 would mean the font's own size.
    int size = std::max(1, int(ownSize * room / ownWidth));
    while (size > 1 && widthAt(size, byGlyphs) > room)
        --size;
    return size;
}

int Readout::fittedPixelSize() const {
    const bool byGlyphs = !glyphsOf(glyphsAt(0), text()).isEmpty();
    return fittedPixelSize(widthAt(0, byGlyphs), byGlyphs);
}

QFont Readout::shownFont() const {
    const int size = fittedPixelSize();
    return size > 0 ? atPixelSize(font(), size) : font();
}

void Readout::paintEvent(QPaintEvent* event) {
    if (drawGlyphs())
        return;
    const int size = fittedPixelSize();
    if (size == 0 || textFormat() != Qt::PlainText) {
        Label::paintEvent(event);
        return;
    }
    // A caption too long for the box, with a character the font lacks.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setFont(atPixelSize(font(), size));
    style()->drawItemText(&painter, contentsRect(),
                          int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          option.palette, isEnabled(), text(), foregroundRole());
}

// Each refusal comes before the painter is opened, so false means nothing is drawn yet and
// paintEvent() can still paint the whole caption.
bool Readout::drawGlyphs() {
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (wordWrap() || frameWidth() != 0 || margin() != 0 || textFormat() != Qt::PlainText ||
        !(align & Qt::AlignVCenter))
        return false;
    const QString caption = text();
    const QRawFont* glyphs = &glyphsAt(0);
    QList<quint32> indexes = glyphsOf(*glyphs, caption);
    if (indexes.isEmpty())
        return false;
    QList<QPointF> advances = glyphs->advancesForGlyphIndexes(indexes);
    qreal width = widthOf(advances);
    if (const int size = fittedPixelSize(width, true); size > 0) {
        glyphs = &glyphsAt(size);
        indexes = glyphsOf(*glyphs, caption);
        if (indexes.isEmpty())
            return false;
        advances = glyphs->advancesForGlyphIndexes(indexes);
        width = widthOf(advances);
    }
    // Placed as the text layout places one line: aligned by its advance width, and centred by
    // its ascent and descent.
    const QRect room = contentsRect();
    qreal x = room.left();
    // QRect::right() is the last pixel inside, hence the 1: with left 0, width 100 and a caption
    // 40 wide, x is 99 + 1 - 40 = 60.
    if (align & Qt::AlignRight)
        x = room.right() + 1 - width;
    else if (align & Qt::AlignHCenter)
        x = room.left() + (room.width() - width) / 2;
    // In a room 30 high from top 0, with ascent 12 and descent 4, the baseline is (30 - 16) / 2 +
    // 12 = 19.
    const qreal baseline = room.top() +
                           (room.height() - (glyphs->ascent() + glyphs->descent())) / 2 +
                           glyphs->ascent();
    QList<QPointF> positions;
    positions.reserve(advances.size());
    for (const QPointF& advance : advances) {
        positions.append(QPointF(x, baseline));
        x += advance.x();
    }
    QGlyphRun run;
    run.setRawFont(*glyphs);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setPen(option.palette.color(foregroundRole()));
    painter.drawGlyphRun(QPointF(), run);
    return true;
}

} // namespace panel
