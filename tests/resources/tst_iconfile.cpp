#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <QtTest>

// The application icon as the bundle holds it: a Windows icon file whose layout the tray,
// Windows' own icon loader and the resource script all rely on.
class tst_IconFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void imagesFillTheFileSmallestFirst();
    void headerDeclaresTenIcons();
    void directoryAndBitmapHeaders_data();
    void directoryAndBitmapHeaders();
    void maskMarksExactlyTheTransparentPixels_data();
    void maskMarksExactlyTheTransparentPixels();
    void qtReadsEachImageAtItsSize_data();
    void qtReadsEachImageAtItsSize();

private:
    quint8 u8(int at) const { return quint8(m_file.at(at)); }
    quint16 u16(int at) const { return qFromLittleEndian<quint16>(m_file.constData() + at); }
    quint32 u32(int at) const { return qFromLittleEndian<quint32>(m_file.constData() + at); }
    qint32 i32(int at) const { return qFromLittleEndian<qint32>(m_file.constData() + at); }

    QByteArray m_file;
};

static const QString kIconPath = QStringLiteral(":/images/LQSprite.ico");
static const int kSides[] = {16, 24, 32, 48, 64, 96, 128, 192, 256, 512};
static constexpr int kIconCount = 10;
static constexpr int kDirectoryStart = 6;
static constexpr int kDirectoryEntrySize = 16;
static constexpr int kBitmapHeaderSize = 40;

static int maskStride(int side)
{
    return (side + 31) / 32 * 4;
}

static void addOneRowPerImage()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("side");
    for (int i = 0; i < kIconCount; ++i)
        QTest::addRow("%dpx", kSides[i]) << i << kSides[i];
}

void tst_IconFile::initTestCase()
{
    QFile file(kIconPath);
    QVERIFY2(file.open(QIODevice::ReadOnly), "the icon is not in the resource bundle");
    m_file = file.readAll();
}

// What a reader of the file finds: ten images, smallest first, each where the directory says,
// and the last one ending with the file, so nothing was cut off or added at the end.
void tst_IconFile::imagesFillTheFileSmallestFirst()
{
    QImageReader reader(kIconPath);
    QCOMPARE(reader.imageCount(), kIconCount);

    QVector<int> sides;
    int end = 0;
    for (int i = 0; i < kIconCount; ++i) {
        const int entry = kDirectoryStart + i * kDirectoryEntrySize;
        const int offset = int(u32(entry + 12));
        QVERIFY2(offset + kBitmapHeaderSize <= m_file.size(), "an image starts beyond the file's end");
        // The directory holds a side of 256 or more as 0; the bitmap header has the real one.
        sides << i32(offset + 4);
        end = qMax(end, offset + int(u32(entry + 8)));
    }
    QCOMPARE(sides, QVector<int>(std::begin(kSides), std::end(kSides)));
    QCOMPARE(end, m_file.size());
}

void tst_IconFile::headerDeclaresTenIcons()
{
    QCOMPARE(u16(0), quint16(0)); // reserved
    QCOMPARE(u16(2), quint16(1)); // 1: icon, 2 would be a cursor
    QCOMPARE(u16(4), quint16(kIconCount));
}

void tst_IconFile::directoryAndBitmapHeaders_data()
{
    addOneRowPerImage();
}

void tst_IconFile::directoryAndBitmapHeaders()
{
    QFETCH(int, index);
    QFETCH(int, side);

    // Images follow the directory back to back, in directory order.
    int expectedOffset = kDirectoryStart + kIconCount * kDirectoryEntrySize;
    int expectedSize = 0;
    for (int i = 0; i <= index; ++i) {
        expectedOffset += expectedSize;
        expectedSize
            = kBitmapHeaderSize + kSides[i] * kSides[i] * 4 + maskStride(kSides[i]) * kSides[i];
    }

    const int entry = kDirectoryStart + index * kDirectoryEntrySize;
    // One byte per side: 256 and larger read 0 and the bitmap header holds the real size.
    const quint8 sideByte = side >= 256 ? 0 : quint8(side);
    QCOMPARE(u8(entry), sideByte);
    QCOMPARE(u8(entry + 1), sideByte);
    QCOMPARE(u8(entry + 2), quint8(0)); // no palette
    QCOMPARE(u8(entry + 3), quint8(0));
    QCOMPARE(u16(entry + 4), quint16(1)); // planes
    QCOMPARE(u16(entry + 6), quint16(32));
    QCOMPARE(int(u32(entry + 8)), expectedSize);
    QCOMPARE(int(u32(entry + 12)), expectedOffset);
    QVERIFY(expectedOffset + expectedSize <= m_file.size());

    const int bitmap = expectedOffset;
    QCOMPARE(u32(bitmap), quint32(kBitmapHeaderSize));
    QCOMPARE(i32(bitmap + 4), side);
    QCOMPARE(i32(bitmap + 8), 2 * side); // colour rows and mask rows
    QCOMPARE(u16(bitmap + 12), quint16(1));
    QCOMPARE(u16(bitmap + 14), quint16(32));
    QCOMPARE(u32(bitmap + 16), quint32(0)); // BI_RGB: uncompressed, no PNG inside
}

void tst_IconFile::maskMarksExactlyTheTransparentPixels_data()
{
    addOneRowPerImage();
}

void tst_IconFile::maskMarksExactlyTheTransparentPixels()
{
    QFETCH(int, index);
    QFETCH(int, side);

    const int pixels
        = int(u32(kDirectoryStart + index * kDirectoryEntrySize + 12)) + kBitmapHeaderSize;
    const int mask = pixels + side * side * 4;
    int transparent = 0;
    int opaque = 0;
    for (int row = 0; row < side; ++row) {
        for (int x = 0; x < side; ++x) {
            const quint8 alpha = u8(pixels + (row * side + x) * 4 + 3);
            const bool masked = u8(mask + row * maskStride(side) + x / 8) & (0x80 >> (x % 8));
            if (masked != (alpha == 0)) {
                const QString where = QStringLiteral("bottom-up row %1, column %2").arg(row).arg(x);
                QFAIL(qPrintable(
                    where
                    + QStringLiteral(": alpha %1 but mask bit %2").arg(alpha).arg(int(masked))));
            }
            transparent += alpha == 0;
            opaque += alpha == 255;
        }
    }
    // A blank or a fully square image would make the mask meaningless.
    QVERIFY2(transparent > 0, "the icon has no transparent corner");
    QVERIFY2(opaque > side * side / 2, "less than half of the icon is opaque");
}

void tst_IconFile::qtReadsEachImageAtItsSize_data()
{
    addOneRowPerImage();
}

void tst_IconFile::qtReadsEachImageAtItsSize()
{
    QFETCH(int, index);
    QFETCH(int, side);

    QImageReader reader(kIconPath);
    QCOMPARE(reader.imageCount(), kIconCount);
    QVERIFY(reader.jumpToImage(index));
    const QImage image = reader.read();
    if (side > 256) {
        QEXPECT_FAIL("",
                     "Qt 5.15's ICO plugin refuses bitmaps wider than 256 pixels; "
                     "the tray falls back to the 256-pixel image",
                     Abort);
    }
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(side, side));
    QVERIFY(image.hasAlphaChannel());
}

QTEST_GUILESS_MAIN(tst_IconFile)
#include "tst_iconfile.moc"
