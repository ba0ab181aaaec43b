// SPDX-License-Identifier: MIT
// Renders the panel's scalable drawings to PNG at build time, so that the PNGs always show the
// same artwork as the SVG they come from.
//
//   render-icon ICON.svg OUTPUT-FOLDER SIZE...
//
// writes OUTPUT-FOLDER/<size>x<size>/apps/<name of ICON>.png for every size, for the hicolor icon
// theme;
//
//   render-icon --ico ICON.svg OUTPUT.ico SIZE...
//
// writes one Windows icon file holding the drawing at every size; and
//
//   render-icon --scales PICTURE.svg OUTPUT-FOLDER SCALE...
//
// writes OUTPUT-FOLDER/<name>.png at the drawing's own size for scale 1 and <name>@<scale>x.png
// for the others, which Qt picks by the screen's pixel density where SVG cannot be drawn at run
// time.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

QImage render(QSvgRenderer& renderer, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

std::optional<int> positiveNumber(const char* text) {
    bool ok = false;
    const int number = QString::fromLocal8Bit(text).toInt(&ok);
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

void putLittleEndian(QByteArray& bytes, quint32 value, int width) {
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// An icon file whose images are PNGs, as Windows Vista and later read them: a header, one
// directory entry per image, then the images.
QByteArray iconFile(const std::vector<QByteArray>& pngs, const std::vector<int>& sizes) {
    QByteArray file;
    putLittleEndian(file, 0, 2); // reserved
    putLittleEndian(file, 1, 2); // an icon, not a cursor
    putLittleEndian(file, quint32(pngs.size()), 2);
    quint32 offset = quint32(6 + 16 * pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const int size = sizes[i];
        file.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        file.append(char(size >= 256 ? 0 : size));
        file.append(char(0));         // no palette
        file.append(char(0));         // reserved
        putLittleEndian(file, 1, 2);  // colour planes
        putLittleEndian(file, 32, 2); // bits per pixel
        putLittleEndian(file, quint32(pngs[i].size()), 4);
        putLittleEndian(file, offset, 4);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        file.append(png);
    return file;
}

int fail(const char* format, const char* what) {
    std::fprintf(stderr, format, what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool ico = mode == QLatin1String("--ico");
    const bool scales = mode == QLatin1String("--scales");
    const int first = ico || scales ? 2 : 1;
    if (argc < first + 3) {
        std::fprintf(stderr, "usage: render-icon ICON.svg OUTPUT-FOLDER SIZE...\n"
                             "       render-icon --ico ICON.svg OUTPUT.ico SIZE...\n"
                             "       render-icon --scales PICTURE.svg OUTPUT-FOLDER SCALE...\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[first]);
    const QString target = QString::fromLocal8Bit(argv[first + 1]);
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return fail("render-icon: %s is not a drawing it can read\n", argv[first]);
    std::vector<int> numbers;
    for (int i = first + 2; i < argc; ++i) {
        const auto number = positiveNumber(argv[i]);
        if (!number) {
            std::fprintf(stderr, "render-icon: %s is not a positive whole number\n", argv[i]);
            return 2;
        }
        numbers.push_back(*number);
    }
    const QString base = QFileInfo(source).completeBaseName();

    if (ico) {
        std::vector<QByteArray> pngs;
        for (const int size : numbers) {
            QByteArray png;
            QBuffer buffer(&png);
            if (!buffer.open(QIODevice::WriteOnly) ||
                !render(renderer, QSize(size, size)).save(&buffer, "PNG"))
                return fail("render-icon: cannot draw %s\n", argv[first]);
            pngs.push_back(png);
        }
        QFile file(target);
        const QByteArray bytes = iconFile(pngs, numbers);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return fail("render-icon: cannot write %s\n", argv[first + 1]);
        return 0;
    }

    const QDir output(target);
    for (const int number : numbers) {
        QString folder = QStringLiteral(".");
        QString name = base + QStringLiteral(".png");
        QSize size(number, number);
        if (scales) {
            size = renderer.defaultSize() * number;
            if (number > 1)
                name = QStringLiteral("%1@%2x.png").arg(base).arg(number);
        } else {
            folder = QStringLiteral("%1x%1/apps").arg(number);
        }
        if (!output.mkpath(folder) ||
            !render(renderer, size).save(output.filePath(folder + u'/' + name), "PNG"))
            return fail("render-icon: cannot write the pictures in %s\n", argv[first + 1]);
    }
    return 0;
}
