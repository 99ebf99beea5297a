/*
 * Checks the pictures compiled into the Qt resource bundle, from the list of file names down to
 * single pixels. The table-driven tests take their rows from the matching _data slots, which Qt
 * Test runs first, and the other tests name their pictures themselves. The PNG header is read from
 * raw bytes, because decoding can hide how a file was stored; colour, transparency and contrast
 * are judged on decoded images. The tests share no state and load their pictures afresh, so they
 * can run alone or in any order.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <QtTest>

#include <cmath>

// The pictures the windows' style sheets and the tray name by their ":/images/" paths.
class tst_BundleImages : public QObject
{
    Q_OBJECT
private slots:
    void bundleHoldsExactlyTheFifteenFiles();
    void pngHasItsSizeAndPixelFormat_data();
    void pngHasItsSizeAndPixelFormat();
    void pictureShowsItsColours_data();
    void pictureShowsItsColours();
    void transparentPictureIsSeeThrough();
    void restingTitleButtonsReadOnThePanel_data();
    void restingTitleButtonsReadOnThePanel();
    void connectButtonIsLighterOnHoverAndDarkerWhenPressed();
    void lockPicturesDiffer();
};

void tst_BundleImages::bundleHoldsExactlyTheFifteenFiles()
{
    // Kept in case-sensitive order, capitals first, because the comparison below goes position by
    // position. A picture added to or removed from the bundle must be added or removed here too.
    const QStringList expected = {
        "LQSprite.ico",     "barrage_lock.png", "barrage_unlock.png", "btn_down.png",
        "btn_hot.png",      "btn_normal.png",   "close_01.png",       "close_02.png",
        "close_03.png",     "close_04.png",     "close_05.png",       "close_06.png",
        "input_border.png", "main.png",         "transparent.png",
    };
    QDir dir(QStringLiteral(":/images"));
    // AllEntries lists folders as well as files, so a stray subfolder also breaks the match.
    QStringList found = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // QDir sorts without regard to case by default, which would put LQSprite.ico between
    // input_border.png and main.png instead of first.
    found.sort(Qt::CaseSensitive);
    QCOMPARE(found, expected);
}

void tst_BundleImages::pngHasItsSizeAndPixelFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");

    const struct
    {
        const char *path;
        QSize size;
        // True demands a stored alpha channel, false demands plain RGB; a file with the wrong one
        // fails even if it looks the same on screen.
        bool alpha;
    } rows[] = {
        {":/images/main.png", {353, 262}, true},
        {":/images/close_06.png", {28, 24}, true},
        {":/images/close_04.png", {28, 24}, true},
        {":/images/close_02.png", {28, 24}, true},
        {":/images/close_05.png", {29, 24}, true},
        {":/images/close_03.png", {29, 24}, true},
        {":/images/close_01.png", {29, 24}, true},
        {":/images/btn_normal.png", {64, 24}, true},
        {":/images/btn_hot.png", {64, 24}, true},
        {":/images/btn_down.png", {64, 24}, true},
        {":/images/input_border.png", {201, 24}, false},
        {":/images/transparent.png", {16, 16}, true},
        {":/images/barrage_unlock.png", {16, 16}, true},
        {":/images/barrage_lock.png", {16, 16}, true},
    };
    for (const auto &row : rows)
        QTest::newRow(row.path) << QString::fromLatin1(row.path) << row.size << row.alpha;
}

void tst_BundleImages::pngHasItsSizeAndPixelFormat()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), "not in the resource bundle");
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk: 4 bytes of length, 4 of type,
    // 13 of data and 4 of checksum. The type therefore sits at offset 12 and the data at 16.
    const QByteArray head = file.read(33);
    QVERIFY2(head.startsWith("\x89PNG\r\n\x1a\n") && head.mid(12, 4) == "IHDR", "not a PNG file");
    const auto *ihdr = reinterpret_cast<const uchar *>(head.constData()) + 16;
    // PNG stores width and then height as 32-bit big-endian numbers, so the bytes 00 00 01 61 are
    // 256 + 97 = 353, the width of main.png, on any host.
    QCOMPARE(QSize(int(qFromBigEndian<quint32>(ihdr)), int(qFromBigEndian<quint32>(ihdr + 4))),
             size);
    QCOMPARE(int(ihdr[8]), 8); // bits per channel
    const int rgba = 6;
    const int rgb = 2;
    // The colour type follows the bit depth. A palette PNG, type 3, fails here even where its
    // decoded colours would be right.
    QCOMPARE(int(ihdr[9]), alpha ? rgba : rgb);

    // The header alone says nothing about the pixel data, so the whole picture is decoded as well
    // and its size compared again.
    const QImage image(path);
    QVERIFY2(!image.isNull(), "the PNG reader cannot decode it");
    QCOMPARE(image.size(), size);
}

void tst_BundleImages::pictureShowsItsColours_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRgb>("colour");

    const QRgb clear = qRgba(0, 0, 0, 0);
    const QRgb white = qRgb(0xFF, 0xFF, 0xFF);
    // qRgb sets alpha to 255, so a row with this or another qRgb colour also demands a fully
    // opaque pixel.
    const QRgb restingInk = qRgb(0x7A, 0x7A, 0x7A);
    const struct
    {
        const char *name;
        const char *file;
        // Counted from 0 at the top left: in the 353 by 262 main.png, {176, 131} is the middle and
        // {352, 261} the last pixel.
        QPoint point;
        QRgb colour;
    } rows[] = {
        {"main panel", "main.png", {176, 131}, qRgb(0xFC, 0xFC, 0xFC)},
        {"main border", "main.png", {6, 131}, qRgb(0x99, 0x99, 0x99)},
        {"main shadow fades out at the left edge", "main.png", {0, 131}, clear},
        {"main shadow fades out at the corner", "main.png", {352, 261}, clear},
        {"close ground", "close_06.png", {0, 0}, clear},
        {"close hover ground", "close_04.png", {0, 0}, qRgb(0xCF, 0x10, 0x10)},
        {"close pressed ground", "close_02.png", {0, 0}, qRgb(0xB8, 0x09, 0x09)},
        {"close cross", "close_06.png", {13, 12}, restingInk},
        {"close hover cross", "close_04.png", {13, 12}, white},
        {"close pressed cross", "close_02.png", {13, 12}, white},
        {"minimise ground", "close_05.png", {0, 0}, clear},
        {"minimise hover ground", "close_03.png", {0, 0}, qRgb(0xCC, 0xCC, 0xCC)},
        {"minimise pressed ground", "close_01.png", {0, 0}, qRgb(0xB3, 0xB3, 0xB3)},
        {"minimise bar", "close_05.png", {14, 12}, restingInk},
        {"minimise hover bar", "close_03.png", {14, 12}, white},
        {"minimise pressed bar", "close_01.png", {14, 12}, white},
        {"input border", "input_border.png", {0, 0}, qRgb(0xCB, 0xCB, 0xCB)},
        {"input field", "input_border.png", {100, 12}, white},
        {"unlocked pin's corner", "barrage_unlock.png", {0, 15}, clear},
        {"unlocked pin's head", "barrage_unlock.png", {8, 2}, qRgb(0x9A, 0x9A, 0x9A)},
        {"locked pin's corner", "barrage_lock.png", {15, 0}, clear},
    };
    for (const auto &row : rows) {
        QTest::newRow(row.name) << QStringLiteral(":/images/") + QString::fromLatin1(row.file)
                                << row.point << row.colour;
    }
}

void tst_BundleImages::pictureShowsItsColours()
{
    QFETCH(QString, path);
    QFETCH(QPoint, point);
    QFETCH(QRgb, colour);

    // One format with plain, unmultiplied alpha makes the rows comparable; a picture without
    // alpha, such as input_border.png, comes out with alpha 255.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // A picture that failed to load has no valid points, so it stops here rather than being read
    // outside its bounds.
    QVERIFY(image.valid(point));
    const QRgb found = image.pixel(point);
    // A fully transparent pixel's colour channels are never seen.
    if (qAlpha(colour) == 0)
        QCOMPARE(qAlpha(found), 0);
    else
        QCOMPARE(QColor::fromRgba(found).name(QColor::HexArgb),
                 QColor::fromRgba(colour).name(QColor::HexArgb));
}

void tst_BundleImages::transparentPictureIsSeeThrough()
{
    // The labels draw it over the window's own picture, which must show through everywhere.
    const QImage image
        = QImage(QStringLiteral(":/images/transparent.png")).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QVERIFY2(qAlpha(image.pixel(x, y)) == 0,
                     qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
    }
}

void tst_BundleImages::restingTitleButtonsReadOnThePanel_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("close") << ":/images/close_06.png";
    QTest::newRow("minimise") << ":/images/close_05.png";
}

// Until the pointer is over them, the × and − stand on the connect window's near-white panel
// (#FCFCFC). Drawn over it, their strongest pixel must stand out as non-text graphics must:
// a contrast ratio of at least 3 to 1 (WCAG 2.1, 1.4.11).
void tst_BundleImages::restingTitleButtonsReadOnThePanel()
{
    QFETCH(QString, path);

    // Relative luminance: each sRGB channel is made linear and then weighted. The weights add up
    // to 1, so black gives 0 and white 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](qreal v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const QColor panel(0xFC, 0xFC, 0xFC);
    // With no alpha channel of its own, this image holds the blended result, so a half-transparent
    // stroke counts as the paler colour that is really seen.
    QImage onPanel(QImage(path).size(), QImage::Format_RGB32);
    onPanel.fill(panel);
    QPainter painter(&onPanel);
    painter.drawImage(0, 0, QImage(path));
    painter.end();

    // Starts at the highest possible luminance, so any pixel can lower it. A wholly transparent
    // picture leaves only the panel, which gives 1 to 1 and fails.
    qreal darkest = 1.0;
    for (int y = 0; y < onPanel.height(); ++y) {
        for (int x = 0; x < onPanel.width(); ++x)
            darkest = qMin(darkest, luminance(QColor(onPanel.pixel(x, y))));
    }
    // The panel's luminance is about 0.973, so the darkest pixel may reach about 0.291 at most. An
    // opaque #7A7A7A pixel has about 0.195, which gives 1.023 / 0.245, or roughly 4.2 to 1.
    const qreal contrast = (luminance(panel) + 0.05) / (darkest + 0.05);
    QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("contrast %1 to 1").arg(contrast, 0, 'f', 2)));
}

void tst_BundleImages::connectButtonIsLighterOnHoverAndDarkerWhenPressed()
{
    const auto faceLightness = [](const char *path) {
        // The middle of the 64 by 24 button stands for its whole face. Lightness is the HSL value
        // from 0 to 255.
        return QColor(QImage(QString::fromLatin1(path)).pixel(32, 12)).lightness();
    };
    const int normal = faceLightness(":/images/btn_normal.png");
    // The resting face must lie between 234 and 243, which leaves room above it for the hover
    // picture; an equal lightness fails both checks below.
    QVERIFY2(normal >= 0xEA && normal <= 0xF3, qPrintable(QString::number(normal, 16)));
    QVERIFY2(faceLightness(":/images/btn_hot.png") > normal, "hover is not lighter");
    QVERIFY2(faceLightness(":/images/btn_down.png") < normal, "pressed is not darker");
}

// QImage compares decoded content, not file bytes, and two pictures that both failed to load count
// as equal, so that fails too.
void tst_BundleImages::lockPicturesDiffer()
{
    // The presenter tells locked from unlocked only by the picture.
    QVERIFY(QImage(QStringLiteral(":/images/barrage_lock.png"))
            != QImage(QStringLiteral(":/images/barrage_unlock.png")));
}

// No GUI application is needed: the tests use QImage, and a QPainter that draws on a QImage, but
// no pixmap or window.
QTEST_GUILESS_MAIN(tst_BundleImages)
#include "tst_bundleimages.moc"
