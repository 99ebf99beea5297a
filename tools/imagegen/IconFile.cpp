#include "IconFile.h"

#include <QDataStream>
#include <QImage>

namespace {

constexpr int kIconDirSize = 6;
constexpr int kIconDirEntrySize = 16;
constexpr int kBitmapInfoHeaderSize = 40;

int maskStride(int width)
{
    // Every row of a DIB, the mask's included, is padded to a whole 32-bit word.
    return (width + 31) / 32 * 4;
}

int imageDataSize(const QImage &image)
{
    return kBitmapInfoHeaderSize + image.width() * image.height() * 4
           + maskStride(image.width()) * image.height();
}

// The directory holds one byte per side, so 256 and anything larger is written as 0; the
// bitmap header then carries the real size.
quint8 directorySide(int side)
{
    return side >= 256 ? 0 : quint8(side);
}

void writeBitmap(QDataStream &out, const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const quint32 pixelBytes = quint32(width * height * 4);
    const quint32 maskBytes = quint32(maskStride(width) * height);

    out << quint32(kBitmapInfoHeaderSize)
        << qint32(width)
        << qint32(height * 2) // an icon's DIB counts the colour rows and the mask rows
        << quint16(1)         // planes
        << quint16(32)        // bits per pixel
        << quint32(0)         // BI_RGB: uncompressed
        << quint32(pixelBytes + maskBytes)
        << qint32(0) << qint32(0) // pixels per metre
        << quint32(0) << quint32(0); // colours used, colours important

    // DIB rows run bottom-up.
    for (int y = height - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                << quint8(qAlpha(line[x]));
        }
    }

    // The AND mask marks the fully transparent pixels, for renderers that ignore alpha.
    const int stride = maskStride(width);
    for (int y = height - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(quint8(row[x / 8]) | (0x80 >> (x % 8)));
        }
        out.writeRawData(row.constData(), row.size());
    }
}

} // namespace

QByteArray encodeIcoFile(const QVector<QImage> &images)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);

    out << quint16(0) << quint16(1) << quint16(images.size()); // reserved, type icon, count

    quint32 offset = quint32(kIconDirSize + kIconDirEntrySize * images.size());
    for (const QImage &image : images) {
        const quint32 size = quint32(imageDataSize(image));
        out << directorySide(image.width()) << directorySide(image.height())
            << quint8(0)  // no palette
            << quint8(0)  // reserved
            << quint16(1) // planes
            << quint16(32)
            << size << offset;
        offset += size;
    }
    for (const QImage &image : images)
        writeBitmap(out, image);
    return file;
}
