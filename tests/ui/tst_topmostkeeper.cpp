#include <QtTest>

#include "TopmostKeeper.h"

using Window = TopmostKeeper::StackedWindow;

Q_DECLARE_METATYPE(QVector<TopmostKeeper::StackedWindow>)

// When the overlay (or its lock handle) counts as covered on Windows, read from the desktop's
// stacking order as Windows gives it, and how often the program looks again: a game that takes
// the top once is answered at the next look, one that takes it back at every look is left alone
// more and more.
class tst_TopmostKeeper : public QObject
{
    Q_OBJECT
private slots:
    void coveredOnlyByAnotherProgramsWindowThatOverlaps_data();
    void coveredOnlyByAnotherProgramsWindowThatOverlaps();
    void aGameThatTakesTheTopOnceIsAnsweredAtTheNextLook();
    void aWindowThatTakesTheTopBackAtEveryLookIsFoughtLessAndLess();
};

namespace {

constexpr quintptr Overlay = 0x10;
constexpr quintptr Handle = 0x12;
constexpr quintptr Game = 0x20;
constexpr quintptr Player = 0x30;

// The overlay 284 x 506 at the right of a 1920 x 1080 screen, its handle at its corner.
Window overlay() { return {Overlay, QRect(1616, 287, 284, 506), true, true, false}; }
Window handle() { return {Handle, QRect(1879, 292, 16, 16), true, true, false}; }
Window other(quintptr id, const QRect &rect) { return {id, rect, true, false, false}; }
Window game() { return other(Game, QRect(0, 0, 1920, 1080)); }

} // namespace

void tst_TopmostKeeper::coveredOnlyByAnotherProgramsWindowThatOverlaps_data()
{
    QTest::addColumn<QVector<Window>>("topFirst");
    QTest::addColumn<quintptr>("mine");
    QTest::addColumn<quintptr>("coveredBy");

    QTest::newRow("full-screen game above the overlay") << QVector<Window>{game(), handle(), overlay()}
                                                        << Overlay << Game;
    QTest::newRow("full-screen game above the handle") << QVector<Window>{game(), handle(), overlay()}
                                                       << Handle << Game;
    QTest::newRow("game below the overlay") << QVector<Window>{handle(), overlay(), game()} << Overlay
                                            << quintptr(0);
    QTest::newRow("game between the handle and the overlay") << QVector<Window>{handle(), game(), overlay()}
                                                             << Handle << quintptr(0);
    QTest::newRow("game between, the overlay covered") << QVector<Window>{handle(), game(), overlay()}
                                                       << Overlay << Game;
    // Wine lists the overlay above the handle it owns: neither covers the other.
    QTest::newRow("overlay listed above its handle") << QVector<Window>{overlay(), handle(), game()} << Handle
                                                     << quintptr(0);
    QTest::newRow("full-screen game on the monitor at the left")
        << QVector<Window>{other(Game, QRect(-1920, 0, 1920, 1080)), handle(), overlay()} << Overlay << quintptr(0);
    QTest::newRow("window ending where the overlay begins")
        << QVector<Window>{other(Game, QRect(0, 0, 1616, 1080)), handle(), overlay()} << Overlay << quintptr(0);
    QTest::newRow("window over one pixel of the overlay")
        << QVector<Window>{other(Game, QRect(0, 0, 1617, 288)), handle(), overlay()} << Overlay << Game;
    QTest::newRow("highest of two covering windows")
        << QVector<Window>{other(Player, QRect(1500, 200, 640, 360)), game(), handle(), overlay()} << Overlay
        << Player;

    Window hidden = game();
    hidden.shown = false;
    QTest::newRow("hidden, minimised or cloaked window above") << QVector<Window>{hidden, handle(), overlay()}
                                                               << Overlay << quintptr(0);
    Window menu = other(Player, QRect(1700, 400, 150, 200));
    menu.transient = true;
    QTest::newRow("another program's menu above") << QVector<Window>{menu, handle(), overlay()} << Overlay
                                                  << quintptr(0);
    QTest::newRow("menu above a covering game") << QVector<Window>{menu, game(), handle(), overlay()} << Overlay
                                                << Game;
    Window ownMenu = menu;
    ownMenu.transient = false;
    ownMenu.ours = true;
    QTest::newRow("our own tray menu above") << QVector<Window>{ownMenu, handle(), overlay()} << Overlay
                                             << quintptr(0);
    // A window that went away while the stack was read.
    QTest::newRow("overlay gone from the stack") << QVector<Window>{game(), handle()} << Overlay << quintptr(0);
    Window hiddenOverlay = overlay();
    hiddenOverlay.shown = false;
    QTest::newRow("hidden overlay") << QVector<Window>{game(), handle(), hiddenOverlay} << Overlay << quintptr(0);
    QTest::newRow("nothing but the overlay") << QVector<Window>{overlay()} << Overlay << quintptr(0);
}

void tst_TopmostKeeper::coveredOnlyByAnotherProgramsWindowThatOverlaps()
{
    QFETCH(QVector<Window>, topFirst);
    QFETCH(quintptr, mine);
    QFETCH(quintptr, coveredBy);
    QCOMPARE(TopmostKeeper::coveredBy(topFirst, mine), coveredBy);
}

void tst_TopmostKeeper::aGameThatTakesTheTopOnceIsAnsweredAtTheNextLook()
{
    // Uncovered, a look every half second: a game that takes the top is answered within 500 ms,
    // and the look after the raise, finding the overlay on top, keeps that pace.
    QCOMPARE(TopmostKeeper::nextCheckMs(500, false), 500);
    QCOMPARE(TopmostKeeper::nextCheckMs(500, true), 1000);
    QCOMPARE(TopmostKeeper::nextCheckMs(1000, false), 500);
    QCOMPARE(TopmostKeeper::nextCheckMs(4000, false), 500);
}

void tst_TopmostKeeper::aWindowThatTakesTheTopBackAtEveryLookIsFoughtLessAndLess()
{
    // Every look finds the overlay covered again and raises it.
    QVector<int> raisedAt;
    int now = 0;
    int wait = 500;
    while (now + wait <= 20000) {
        now += wait;
        raisedAt << now;
        wait = TopmostKeeper::nextCheckMs(wait, true);
    }
    QCOMPARE(raisedAt, (QVector<int>{500, 1500, 3500, 7500, 11500, 15500, 19500}));
}

QTEST_GUILESS_MAIN(tst_TopmostKeeper)
#include "tst_topmostkeeper.moc"
