#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <climits>

#include "MainWindow.h"
#include "SpriteTestMain.h"
#include "UnderWine.h"
#include "WidgetTestSupport.h"

using namespace WidgetTest;

// The connect window: the form the presenter sees, the room number it accepts, the request
// it sends, how it takes the outcome, and how it is moved, hidden and minimised.
class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void controlsShowTheirTextsOnThePanel_data();
    void controlsShowTheirTextsOnThePanel();
    void longestRoomNumberShowsWhole_data();
    void longestRoomNumberShowsWhole();
    void windowMapsAtItsSizeWithTheDesktopThroughItsShadow();
    void centralWidgetFillsTheWindow();
    void backgroundPictureFillsTheWindow();

    void fieldAcceptsOnlyPlainDecimalRoomNumbers_data();
    void fieldAcceptsOnlyPlainDecimalRoomNumbers();
    void typingAtStartFillsTheRoomFieldAndEnterAsksForTheRoom();
    void formHoldsTheSixControlsAndNoOthers();
    void refusedEntryLeavesTheFieldAsItWas_data();
    void refusedEntryLeavesTheFieldAsItWas();
    void keysNeverHideOrMinimiseTheWindow_data();
    void keysNeverHideOrMinimiseTheWindow();

    void connectRequest_data();
    void connectRequest();
    void secondPressDuringARequestSendsNothing();
    void successHidesAndKeepsTheControlsDisabledUntilAFailure();
    void failureBringsTheHiddenWindowBackWithTheBox_data();
    void failureBringsTheHiddenWindowBackWithTheBox();
    void failureWithoutTextEnablesControlsWithoutABox();
    void failureWithTextShowsTheErrorBoxThenEnablesControls();

    void closeButtonHidesWithoutEndingTheProgram();
    void minimiseButtonMinimises();

    void drag_data();
    void drag();
    void dragOffsetIsRoundedToTheNearestPixel();
    void moveWithAButtonHeldBeforeAnyLeftPressDoesNotMove();
    void releaseOfAnyButtonEndsTheDrag();
};

namespace {

QPushButton *connectButton(MainWindow &w) { return formChild<QPushButton>(w, "btn_conn_home"); }
QLineEdit *roomField(MainWindow &w) { return formChild<QLineEdit>(w, "edit_home_code"); }

// Types text key by key, so the field's validator judges every intermediate text as it would
// for a presenter at the keyboard.
void typeInto(QWidget *field, const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80 && ch.isPrint()) {
            QTest::keyClicks(field, QString(ch));
            continue;
        }
        // QTest squeezes a typed character into Latin-1 and has no key for control characters:
        // deliver those ourselves.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &release);
    }
}

// One step of filling the field: "type:" key by key, "paste:" through the clipboard and the
// paste key, "ime:" as an input method commits its text.
void enterInto(QLineEdit *field, const QString &step)
{
    const int colon = step.indexOf(QLatin1Char(':'));
    const QString how = step.left(colon);
    const QString text = step.mid(colon + 1);
    if (how == QLatin1String("type")) {
        typeInto(field, text);
    } else if (how == QLatin1String("paste")) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(field, QKeySequence::Paste);
    } else if (how == QLatin1String("ime")) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(field, &commit);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown entry step %1").arg(step)));
    }
}

bool controlsEnabled(MainWindow &w)
{
    const bool button = connectButton(w)->isEnabled();
    const bool field = roomField(w)->isEnabled();
    if (button != field)
        qWarning("the connect button and the room field disagree: %d vs %d", button, field);
    return button && field;
}

} // namespace

void tst_MainWindow::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void tst_MainWindow::controlsShowTheirTextsOnThePanel_data()
{
    QTest::addColumn<QString>("name");
    // What the presenter reads on it, and when the pointer rests on it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    // The text fits whole whatever the desktop's own font. The hint is drawn in that font,
    // whose size varies from one system to another (9 points on Windows, larger here).
    QTest::addColumn<bool>("fitsWhole");

    QTest::newRow("btn_close") << "btn_close" << "" << "关闭" << true;
    QTest::newRow("btn_minimize") << "btn_minimize" << "" << "最小化" << true;
    QTest::newRow("btn_conn_home") << "btn_conn_home" << "连接" << "" << true;
    QTest::newRow("edit_home_code") << "edit_home_code" << "" << "" << true;
    QTest::newRow("label") << "label" << "岚雀直播精灵" << "" << true;
    QTest::newRow("label_2") << "label_2" << "提示：弹幕窗口按左右方向键调节透明度" << "" << false;
}

void tst_MainWindow::controlsShowTheirTextsOnThePanel()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(bool, fitsWhole);

    MainWindow w;
    QWidget *widget = w.findChild<QWidget *>(name);
    QVERIFY2(widget, "no child with that object name");
    QCOMPARE(widget->parentWidget(), w.centralWidget());
    QCOMPARE(widget->toolTip(), toolTip);
    QVERIFY(showExposed(&w));

    // On the window, clear of the other controls, so the presenter sees and reaches all of it.
    QVERIFY2(QRect(QPoint(0, 0), w.size()).contains(widget->geometry()), "reaches out of the window");
    for (QWidget *other : w.centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        QVERIFY2(other == widget || !other->geometry().intersects(widget->geometry()),
                 qPrintable("overlaps " + other->objectName()));
    }
    // Every picture of its look (normal, hovered, pressed) is in the bundle, and the first is
    // what it shows at rest.
    const QStringList pictures = styleSheetImages(*widget);
    QVERIFY2(!pictures.isEmpty(), "drawn without a picture");
    for (const QString &picture : pictures)
        QVERIFY2(!QImage(picture).isNull(), qPrintable(picture + " is not in the bundle"));
    const double showing = shareShowing(*widget, pictures.first());
    // Text drawn over it covers up to half of a small label.
    QVERIFY2(showing > 0.4, qPrintable(QStringLiteral("%1% shows %2").arg(showing * 100).arg(pictures.first())));

    QCOMPARE(widget->property("text").toString(), text);
    widget->ensurePolished();
    const QFontMetrics metrics(widget->font());
    const QSize needed(metrics.horizontalAdvance(text), metrics.tightBoundingRect(text).height());
    QVERIFY2(!fitsWhole
                 || (needed.width() <= widget->contentsRect().width()
                     && needed.height() <= widget->contentsRect().height()),
             qPrintable(QStringLiteral("%1 x %2 px of text on %3 x %4 px")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(widget->contentsRect().width())
                            .arg(widget->contentsRect().height())));

    if (auto *field = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(field->placeholderText(), QString());
}

// The room number is drawn large; even the longest one stays whole in the field.
void tst_MainWindow::longestRoomNumberShowsWhole_data()
{
    QTest::addColumn<QString>("number");
    QTest::newRow("largest") << "2147483647";
    QTest::newRow("smallest") << "-2147483648";
}

void tst_MainWindow::longestRoomNumberShowsWhole()
{
    SKIP_UNDER_WINE("Qt's offscreen platform under Wine draws text with other metrics or none at all (not analysed further)");
    QFETCH(QString, number);

    MainWindow w;
    QVERIFY(showExposed(&w));
    QLineEdit *field = roomField(w);
    field->setFocus();
    typeInto(field, number);
    QCOMPARE(field->text(), number);
    // With the cursor after the last digit, the field's left edge still shows the first one:
    // nothing has scrolled out. The field works out its scrolling as it paints.
    field->repaint();
    QCOMPARE(field->cursorPosition(), number.size());
    QCOMPARE(field->cursorPositionAt(QPoint(1, field->height() / 2)), 0);
}

// What the presenter meets first: a window of its size, named in the taskbar, whose shadow lets
// the desktop show through around the panel, with the field ready for a number.
void tst_MainWindow::windowMapsAtItsSizeWithTheDesktopThroughItsShadow()
{
    MainWindow w;
    QVERIFY2(w.isHidden(), "the window showed itself before the program showed it");
    QVERIFY(showExposed(&w));
    QCOMPARE(w.windowHandle()->geometry().size(), QSize(512, 380));
    QCOMPARE(w.windowHandle()->title(), QStringLiteral("岚雀直播精灵"));

    // A window that is not translucent fills its corners with the palette instead.
    const QImage seen = w.grab().toImage();
    QCOMPARE(qAlpha(seen.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(seen.pixel(seen.width() - 1, seen.height() - 1)), 0);
    QCOMPARE(qAlpha(seen.pixel(seen.width() / 2, 100)), 255);

    QVERIFY(controlsEnabled(w));
    QCOMPARE(roomField(w)->text(), QString());
}

void tst_MainWindow::centralWidgetFillsTheWindow()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    QWidget *central = formChild<QWidget>(w, "centralWidget");
    QCOMPARE(w.centralWidget(), central);
    QCOMPARE(central->geometry(), QRect(QPoint(0, 0), w.size()));
}

void tst_MainWindow::backgroundPictureFillsTheWindow()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    const QStringList pictures = styleSheetImages(w);
    QCOMPARE(pictures.size(), 1);
    QVERIFY2(!QImage(pictures.first()).isNull(), qPrintable(pictures.first() + " is not in the bundle"));
    // The controls cover a little of it.
    const double showing = shareShowing(w, pictures.first());
    QVERIFY2(showing > 0.7, qPrintable(QStringLiteral("%1% shows the background").arg(showing * 100)));
}

void tst_MainWindow::fieldAcceptsOnlyPlainDecimalRoomNumbers_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    // What stays in the field when the input is typed key by key.
    QTest::addColumn<QString>("typed");

    const int Acceptable = QValidator::Acceptable;
    const int Intermediate = QValidator::Intermediate;
    const int Invalid = QValidator::Invalid;

    struct Case { const char *name; QString input; int state; QString typed; };
    const Case cases[] = {
        {"digits", "12345", Acceptable, "12345"},
        {"negative", "-5", Acceptable, "-5"},
        {"leading zeros", "007", Acceptable, "007"},
        {"lone minus", "-", Intermediate, "-"},
        {"letters", "abc", Invalid, ""},
        {"digits then a letter", "12a", Invalid, "12"},
        {"exponent", "1e3", Invalid, "13"},
        {"comma grouping", "1,234", Invalid, "1234"},
        {"dot grouping", "1.234", Invalid, "1234"},
        {"space grouping", "1 234", Invalid, "1234"},
        {"no-break space grouping", QStringLiteral("1\u00a0234"), Invalid, "1234"},
        {"plus sign", "+5", Acceptable, "+5"},
        {"lone plus", "+", Intermediate, "+"},
        {"plus in white space", " +42 ", Acceptable, "+42"},
        {"space after the plus", "+ 5", Invalid, "+5"},
        {"double plus", "++5", Invalid, "+5"},
        {"plus then minus", "+-5", Invalid, "+5"},
        {"minus then plus", "-+5", Invalid, "-5"},
        {"trailing plus", "5+", Invalid, "5"},
        {"fullwidth plus", QStringLiteral("\uff0b5"), Invalid, "5"},
        {"plus largest", "+2147483647", Acceptable, "+2147483647"},
        {"plus one above largest", "+2147483648", Invalid, "+214748364"},
        {"plus comma grouping", "+1,234", Invalid, "+1234"},
        {"leading space", " 5", Acceptable, "5"},
        {"trailing space", "5 ", Acceptable, "5"},
        {"white space around", QStringLiteral("\t 42 \r\n"), Acceptable, "42"},
        {"ideographic spaces around", QStringLiteral("\u300042\u3000"), Acceptable, "42"},
        {"white space only", "   ", Intermediate, ""},
        {"minus in white space", " - ", Intermediate, "-"},
        {"space after the minus", "- 5", Invalid, "-5"},
        {"double minus", "--5", Invalid, "-5"},
        {"trailing minus", "5-", Invalid, "5"},
        {"largest", "2147483647", Acceptable, "2147483647"},
        {"one above largest", "2147483648", Invalid, "214748364"},
        {"ten nines", "9999999999", Invalid, "999999999"},
        {"eleven digits", "12345678901", Invalid, "1234567890"},
        {"smallest", "-2147483648", Acceptable, "-2147483648"},
        {"one below smallest", "-2147483649", Invalid, "-214748364"},
        {"minus ten nines", "-9999999999", Invalid, "-999999999"},
        {"arabic-indic digits", QStringLiteral("\u0661\u0662"), Invalid, ""},
        {"devanagari digits", QStringLiteral("\u0967\u0968"), Invalid, ""},
        {"fullwidth digits", QStringLiteral("\uff11\uff12"), Acceptable, "12"},
        {"fullwidth zero to nine", QStringLiteral("\uff10\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19"),
         Acceptable, "0123456789"},
        {"fullwidth largest", QStringLiteral("\uff12\uff11\uff14\uff17\uff14\uff18\uff13\uff16\uff14\uff17"),
         Acceptable, "2147483647"},
        {"mixed widths", QStringLiteral("1\uff12" "3"), Acceptable, "123"},
        {"fullwidth minus", QStringLiteral("\uff0d\uff15"), Invalid, "5"},
        {"fullwidth letters", QStringLiteral("\uff41\uff42"), Invalid, ""},
    };
    // The presenter's system locale must not change what a room number is.
    const char *const locales[] = {"C", "de_DE", "hi_IN", "ar_EG", "fr_FR"};
    for (const char *locale : locales) {
        for (const Case &c : cases)
            QTest::addRow("%s %s", locale, c.name) << locale << c.input << c.state << c.typed;
    }
}

void tst_MainWindow::fieldAcceptsOnlyPlainDecimalRoomNumbers()
{
    QFETCH(QString, locale);
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, typed);

    QLocale::setDefault(QLocale(locale));
    MainWindow w;
    QLineEdit *field = roomField(w);

    QString text = input;
    int pos = text.size();
    QCOMPARE(int(field->validator()->validate(text, pos)), state);
    // Text the field takes is read as it is shown.
    if (state != QValidator::Invalid)
        QCOMPARE(text, typed);

    QVERIFY(showExposed(&w));
    field->setFocus();
    typeInto(field, input);
    QCOMPARE(field->text(), typed);
}

// Keys go to the window the window system activates and within it to its focus: the room
// field, not a button.
void tst_MainWindow::typingAtStartFillsTheRoomFieldAndEnterAsksForTheRoom()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QSignalSpy spy(&w, &MainWindow::startBarrage);

    QTest::keySequence(w.windowHandle(), QKeySequence(QStringLiteral("4, 2, Return")));
    QCOMPARE(roomField(w)->text(), QStringLiteral("42"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 42);
}

namespace {

// The widgets of the window the presenter can see, by object name.
QStringList visibleControls(MainWindow &w)
{
    QStringList names;
    for (QWidget *child : w.findChildren<QWidget *>()) {
        if (child->isVisible() && !child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            names << child->objectName();
    }
    names.sort();
    return names;
}

} // namespace

// The panel holds the title, the two window buttons, the room field, the connect button and
// the line about the overlay's keys: nothing else comes up on it, before or after a try.
void tst_MainWindow::formHoldsTheSixControlsAndNoOthers()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    QStringList children;
    for (QWidget *child : w.centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        children << child->objectName();
    children.sort();
    const QStringList expected{"btn_close", "btn_conn_home", "btn_minimize", "edit_home_code", "label", "label_2"};
    QCOMPARE(children, expected);
    QStringList shown = expected;
    shown << QStringLiteral("centralWidget");
    shown.sort();
    QCOMPARE(visibleControls(w), shown);
}

void tst_MainWindow::refusedEntryLeavesTheFieldAsItWas_data()
{
    // How the presenter fills the field after the room it holds, as in connectRequest.
    QTest::addColumn<QStringList>("entry");
    // What the field shows after the entry.
    QTest::addColumn<QString>("shown");

    QTest::newRow("pasted twenty digits") << QStringList{"paste:12345678901234567890"} << "123456";
    QTest::newRow("pasted with words") << QStringList{QStringLiteral("paste:\u623f\u95f4\u53f7 66666")} << "123456";
    QTest::newRow("pasted grouped") << QStringList{"paste:66,666"} << "123456";
    QTest::newRow("typed letter") << QStringList{"type:a"} << "123456";
    QTest::newRow("input method words") << QStringList{QStringLiteral("ime:\u623f\u95f4")} << "123456";
    QTest::newRow("pasted room") << QStringList{"paste: 66666 "} << "66666";
    QTest::newRow("pasted fullwidth room") << QStringList{QStringLiteral("paste:\uff16\uff16")} << "66";
    QTest::newRow("typed digit") << QStringList{"type:7"} << "7";
}

// The room field holds a number, selected: what the field refuses leaves it and its selection
// as they were, as any Qt field does, and nothing else comes up on the window; what it takes
// replaces the number.
void tst_MainWindow::refusedEntryLeavesTheFieldAsItWas()
{
    QFETCH(QStringList, entry);
    QFETCH(QString, shown);

    MainWindow w;
    QVERIFY(showExposed(&w));
    QLineEdit *field = roomField(w);
    field->setFocus();
    typeInto(field, QStringLiteral("123456"));
    field->selectAll();
    const QStringList before = visibleControls(w);

    for (const QString &step : entry)
        enterInto(field, step);
    QCOMPARE(field->text(), shown);
    QTest::qWait(20);
    QCOMPARE(visibleControls(w), before);
    if (shown == QLatin1String("123456"))
        QCOMPARE(field->selectedText(), QStringLiteral("123456"));
}

void tst_MainWindow::keysNeverHideOrMinimiseTheWindow_data()
{
    QTest::addColumn<QString>("keys");
    for (const char *keys : {"Space", "Return", "Enter", "Escape", "Tab, Space", "Tab, Return",
                             "Tab, Tab, Space", "Tab, Tab, Tab, Return", "Shift+Tab, Space",
                             "Shift+Tab, Shift+Tab, Space"})
        QTest::newRow(keys) << QString::fromLatin1(keys);
}

// Only the mouse closes or minimises the window: the presenter reaching for the room field with
// the keyboard must not lose the window.
void tst_MainWindow::keysNeverHideOrMinimiseTheWindow()
{
    QFETCH(QString, keys);

    MainWindow w;
    QVERIFY(showExposed(&w));
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QSignalSpy spy(&w, &MainWindow::startBarrage);

    QTest::keySequence(w.windowHandle(), QKeySequence(keys));
    QTest::qWait(20);
    QVERIFY2(w.isVisible(), "the keys hid the window");
    QVERIFY2(!w.isMinimized(), "the keys minimised the window");
    // With the field empty there is no room to ask for.
    QCOMPARE(spy.count(), 0);
}

void tst_MainWindow::connectRequest_data()
{
    // How the presenter fills the field, step by step: "type:" key by key, "paste:" from the
    // clipboard, "ime:" committed by an input method in one go.
    QTest::addColumn<QStringList>("entry");
    QTest::addColumn<bool>("withEnter");
    // What the field shows before the request.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<int>("room");

    // Which of the two asks for the room: Enter only where the field holds a whole number (the
    // field gives its Enter only then), the button for any text at all, a lone sign too, which
    // the C library's atoi reads as 0.
    enum Asks { Both, ButtonOnly, Neither };
    struct Case { const char *name; QStringList entry; QString shown; Asks asks; int room; };
    const Case cases[] = {
        {"typed 007", {"type:007"}, "007", Both, 7},
        {"typed -5", {"type:-5"}, "-5", Both, -5},
        {"typed lone minus", {"type:-"}, "-", ButtonOnly, 0},
        {"empty", {}, "", Neither, 0},
        {"typed +5", {"type:+5"}, "+5", Both, 5},
        {"typed lone plus", {"type:+"}, "+", ButtonOnly, 0},
        {"typed plus largest", {"type:+2147483647"}, "+2147483647", Both, INT_MAX},
        {"pasted plus with spaces", {"paste: +42 "}, "+42", Both, 42},
        {"typed largest", {"type:2147483647"}, "2147483647", Both, INT_MAX},
        {"typed smallest", {"type:-2147483648"}, "-2147483648", Both, INT_MIN},
        // The field refuses the comma and the tenth nine, so the request is for what it shows.
        {"typed comma grouping", {"type:1,234"}, "1234", Both, 1234},
        {"typed ten nines", {"type:9999999999"}, "999999999", Both, 999999999},
        {"typed fullwidth", {QStringLiteral("type:\uff14\uff12")}, "42", Both, 42},
        {"pasted with spaces", {"paste: 123456 "}, "123456", Both, 123456},
        {"pasted with a line break", {"paste:123456\r\n"}, "123456", Both, 123456},
        {"pasted with tabs and ideographic spaces", {QStringLiteral("paste:\t\u3000123456\u3000")}, "123456",
         Both, 123456},
        {"pasted fullwidth", {QStringLiteral("paste:\uff11\uff12\uff13\uff14\uff15\uff16")}, "123456", Both,
         123456},
        {"pasted signed with spaces", {"paste: -42 "}, "-42", Both, -42},
        {"pasted, then a digit typed", {"paste: 123 ", "type:4"}, "1234", Both, 1234},
        {"digits typed, then more pasted", {"type:12", "paste:34\n"}, "1234", Both, 1234},
        {"pasted lone minus", {"paste: - "}, "-", ButtonOnly, 0},
        {"pasted white space only", {"paste: \t "}, "", Neither, 0},
        {"pasted with words", {"paste:room 123456"}, "", Neither, 0},
        {"pasted with a space inside", {"paste:123 456"}, "", Neither, 0},
        {"pasted beyond the range", {"paste: 2147483648 "}, "", Neither, 0},
        {"pasted into typed digits, space inside", {"type:12", "paste: 34"}, "12", Both, 12},
        {"input method fullwidth", {QStringLiteral("ime:\uff11\uff12\uff13\uff14\uff15\uff16")}, "123456",
         Both, 123456},
        {"input method fullwidth with spaces", {QStringLiteral("ime:\u3000\uff17\u3000")}, "7", Both, 7},
        {"input method fullwidth minus", {QStringLiteral("ime:\uff0d\uff15")}, "", Neither, 0},
        {"input method words", {QStringLiteral("ime:\u623f\u95f4")}, "", Neither, 0},
    };
    for (const Case &c : cases) {
        QTest::addRow("%s, button", c.name) << c.entry << false << c.shown << (c.asks != Neither) << c.room;
        QTest::addRow("%s, enter", c.name) << c.entry << true << c.shown << (c.asks == Both) << c.room;
    }
}

void tst_MainWindow::connectRequest()
{
    QFETCH(QStringList, entry);
    QFETCH(bool, withEnter);
    QFETCH(QString, shown);
    QFETCH(bool, requested);
    QFETCH(int, room);

    MainWindow w;
    QVERIFY(showExposed(&w));
    QSignalSpy spy(&w, &MainWindow::startBarrage);
    bool enabledAtEmission = true;
    connect(&w, &MainWindow::startBarrage, &w, [&] { enabledAtEmission = controlsEnabled(w); });

    QLineEdit *field = roomField(w);
    field->setFocus();
    for (const QString &step : entry)
        enterInto(field, step);
    QCOMPARE(field->text(), shown);
    if (withEnter)
        QTest::keyClick(field, Qt::Key_Return);
    else
        QTest::mouseClick(connectButton(w), Qt::LeftButton);

    if (!requested) {
        QCOMPARE(spy.count(), 0);
        QVERIFY(controlsEnabled(w));
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), room);
    QVERIFY2(!enabledAtEmission, "the controls were still enabled when the request went out");
    QVERIFY(!connectButton(w)->isEnabled());
    QVERIFY(!roomField(w)->isEnabled());
    QVERIFY(w.isVisible());
}

// While the chat-server lookup waits, events keep coming in: a second press then must not
// start a second request.
void tst_MainWindow::secondPressDuringARequestSendsNothing()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    QSignalSpy spy(&w, &MainWindow::startBarrage);
    int depth = 0;
    connect(&w, &MainWindow::startBarrage, &w, [&] {
        ++depth;
        QTest::mouseClick(connectButton(w), Qt::LeftButton);
        QTest::keyClick(roomField(w), Qt::Key_Return);
        --depth;
    });

    roomField(w)->setFocus();
    typeInto(roomField(w), QStringLiteral("42"));
    QTest::mouseClick(connectButton(w), Qt::LeftButton);
    QTest::mouseClick(connectButton(w), Qt::LeftButton);
    QTest::keyClick(roomField(w), Qt::Key_Return);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 42);
    QCOMPARE(depth, 0);
}

// Joined, the window asks for no other room: brought back from the tray, its field and button
// stay disabled until a failed outcome ends the chat.
void tst_MainWindow::successHidesAndKeepsTheControlsDisabledUntilAFailure()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    typeInto(roomField(w), QStringLiteral("42"));
    QTest::mouseClick(connectButton(w), Qt::LeftButton);
    QVERIFY(!controlsEnabled(w));

    SeenMessageBox box;
    closeNextMessageBox(&w, &box);
    w.connectedRec(true, QString());
    QVERIFY(w.isHidden());
    QVERIFY(!controlsEnabled(w));
    QTest::qWait(20);
    QVERIFY2(!box.shown, "a successful connection showed a message box");
    // The overlay takes over meanwhile.
    QWidget overlay;
    QVERIFY(showExposed(&overlay));
    QTRY_VERIFY(overlay.isActiveWindow());

    // Brought back from the tray while joined: shown and active, and nothing the presenter
    // types or clicks asks for a room.
    w.bringForward();
    QVERIFY(w.isVisible());
    QTRY_VERIFY(w.isActiveWindow());
    QVERIFY(!controlsEnabled(w));
    QSignalSpy spy(&w, &MainWindow::startBarrage);
    QTest::keySequence(w.windowHandle(), QKeySequence(QStringLiteral("4, 3, Return")));
    QTest::mouseClick(connectButton(w), Qt::LeftButton);
    QCOMPARE(roomField(w)->text(), QStringLiteral("42"));
    QCOMPARE(spy.count(), 0);

    // A rejoin's success hides it again, the controls still disabled.
    w.connectedRec(true, QString());
    QVERIFY(w.isHidden());
    QVERIFY(!controlsEnabled(w));
    overlay.activateWindow();
    QTRY_VERIFY(overlay.isActiveWindow());

    // The end of the chat enables them: Enter asks for the room again.
    w.connectedRec(false, QString());
    QVERIFY(w.isVisible());
    QVERIFY(controlsEnabled(w));
    QTRY_VERIFY(roomField(w)->hasFocus());
    QTest::keyClick(roomField(w), Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 42);
}

void tst_MainWindow::failureBringsTheHiddenWindowBackWithTheBox_data()
{
    QTest::addColumn<QString>("err");
    // Where the window was when the failure came: hidden by the join, minimised by the presenter
    // while the request waited, or both.
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("joined");

    const QString text = QStringLiteral("连接直播服务器失败，请查看网络是否连接！");
    QTest::newRow("joined, with a text") << text << false << true;
    QTest::newRow("joined, without a text") << QString() << false << true;
    QTest::newRow("minimised, with a text") << text << true << false;
    QTest::newRow("minimised, without a text") << QString() << true << false;
    QTest::newRow("minimised, then joined, with a text") << text << true << true;
    QTest::newRow("minimised, then joined, without a text") << QString() << true << true;
}

void tst_MainWindow::failureBringsTheHiddenWindowBackWithTheBox()
{
    QFETCH(QString, err);
    QFETCH(bool, minimised);
    QFETCH(bool, joined);

    MainWindow w;
    QVERIFY(showExposed(&w));
    typeInto(roomField(w), QStringLiteral("42"));
    QTest::keyClick(roomField(w), Qt::Key_Return);
    if (minimised) {
        QTest::mouseClick(formChild<QPushButton>(w, "btn_minimize"), Qt::LeftButton);
        QTRY_VERIFY(w.isMinimized());
    }
    // The overlay takes over meanwhile.
    QWidget overlay;
    if (joined) {
        w.connectedRec(true, QString());
        QVERIFY(w.isHidden());
        QVERIFY(showExposed(&overlay));
    }

    // The joined room is lost for good, or the request fails, while the window is away.
    SeenMessageBox box;
    bool visibleWithTheBox = false;
    bool minimisedWithTheBox = true;
    closeNextMessageBox(&w, &box, [&] {
        visibleWithTheBox = w.isVisible();
        minimisedWithTheBox = w.isMinimized();
    });
    w.connectedRec(false, err);
    QTest::qWait(20);
    QCOMPARE(box.shown, !err.isEmpty());
    if (box.shown) {
        QVERIFY2(visibleWithTheBox, "the error box came without the connect window");
        QVERIFY2(!minimisedWithTheBox, "the connect window stayed minimised under the error box");
    }
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QTRY_VERIFY(w.isActiveWindow());
    QVERIFY(controlsEnabled(w));

    // The keys wait in the room field, after the old number: they edit it, and Enter tries
    // again.
    QTRY_VERIFY(roomField(w)->hasFocus());
    QSignalSpy spy(&w, &MainWindow::startBarrage);
    QTest::keySequence(w.windowHandle(), QKeySequence(QStringLiteral("Backspace, 7, Return")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 47);
}

void tst_MainWindow::failureWithoutTextEnablesControlsWithoutABox()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    typeInto(roomField(w), QStringLiteral("42"));
    QTest::mouseClick(connectButton(w), Qt::LeftButton);
    QVERIFY(!controlsEnabled(w));

    SeenMessageBox box;
    closeNextMessageBox(&w, &box);
    w.connectedRec(false, QString());
    QVERIFY(controlsEnabled(w));
    QVERIFY(w.isVisible());
    QTest::qWait(20);
    QVERIFY2(!box.shown, "a failure without text showed a message box");

    // And the presenter can try again.
    QSignalSpy spy(&w, &MainWindow::startBarrage);
    QTest::mouseClick(connectButton(w), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void tst_MainWindow::failureWithTextShowsTheErrorBoxThenEnablesControls()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    typeInto(roomField(w), QStringLiteral("42"));
    QTest::mouseClick(connectButton(w), Qt::LeftButton);

    const QString err = QStringLiteral("获取直播服务地址失败，请查看网络是否连接！");
    SeenMessageBox box;
    bool enabledWhileOpen = true;
    // Another window of the program, standing for the tray icon's own window on X11.
    QPushButton other(QStringLiteral("tray"));
    QVERIFY(showExposed(&other));
    QSignalSpy otherClicked(&other, &QPushButton::clicked);
    bool windowHeldWhileOpen = false;
    closeNextMessageBox(&w, &box, [&] {
        enabledWhileOpen = controlsEnabled(w);
        // Clicks as the window system delivers them: the box holds the connect window (its
        // close button does nothing) and no other window of the program.
        const QPoint closeButton = formChild<QPushButton>(w, "btn_close")->geometry().center();
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, closeButton);
        windowHeldWhileOpen = w.isVisible();
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, Qt::NoModifier, other.rect().center());
    });
    w.connectedRec(false, err);

    QVERIFY2(box.shown, "no modal message box was shown");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("错误"));
    QCOMPARE(box.text, err);
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.modal);
    QVERIFY2(windowHeldWhileOpen, "the connect window answered a click while the box was open");
    QCOMPARE(otherClicked.count(), 1);
    QVERIFY2(!box.hasParent, "the error box belongs to a window");
    QVERIFY2(!enabledWhileOpen, "the controls came back before the box was closed");
    QVERIFY(controlsEnabled(w));
    QVERIFY(w.isVisible());
}

void tst_MainWindow::closeButtonHidesWithoutEndingTheProgram()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);

    // Inside the application's own loop, so that a quit the close caused would end it early.
    QTimer::singleShot(0, &w, [&] {
        QTest::mouseClick(formChild<QPushButton>(w, "btn_close"), Qt::LeftButton);
    });
    QTimer::singleShot(200, &w, [] { QApplication::exit(42); });
    QCOMPARE(QApplication::exec(), 42);

    QVERIFY(w.isHidden());
    QCOMPARE(lastClosed.count(), 0);
    QVERIFY(controlsEnabled(w));
}

void tst_MainWindow::minimiseButtonMinimises()
{
    MainWindow w;
    QVERIFY(showExposed(&w));
    QTest::mouseClick(formChild<QPushButton>(w, "btn_minimize"), Qt::LeftButton);
    QTRY_VERIFY(w.isMinimized());
    QVERIFY(w.isVisible());
}

void tst_MainWindow::drag_data()
{
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left on the background") << QPoint(250, 100) << int(Qt::LeftButton) << true;
    QTest::newRow("left on the corner") << QPoint(2, 378) << int(Qt::LeftButton) << true;
    QTest::newRow("left on the title label") << QPoint(30, 20) << int(Qt::LeftButton) << true;
    QTest::newRow("left on the hint label") << QPoint(150, 230) << int(Qt::LeftButton) << true;
    QTest::newRow("right on the background") << QPoint(250, 100) << int(Qt::RightButton) << false;
    QTest::newRow("middle on the background") << QPoint(250, 100) << int(Qt::MiddleButton) << false;
    QTest::newRow("right on the title label") << QPoint(30, 20) << int(Qt::RightButton) << false;
    QTest::newRow("left on the close button") << QPoint(480, 20) << int(Qt::LeftButton) << false;
    QTest::newRow("left on the minimise button") << QPoint(450, 20) << int(Qt::LeftButton) << false;
    QTest::newRow("left on the connect button") << QPoint(330, 195) << int(Qt::LeftButton) << false;
    QTest::newRow("left on the room field") << QPoint(200, 195) << int(Qt::LeftButton) << false;
}

void tst_MainWindow::drag()
{
    QFETCH(QPoint, pressAt);
    QFETCH(int, button);
    QFETCH(bool, moves);

    MainWindow w;
    w.move(100, 80);
    QVERIFY(showExposed(&w));
    verifyDrag(&w, pressAt, Qt::MouseButton(button), moves);
}

void tst_MainWindow::dragOffsetIsRoundedToTheNearestPixel()
{
    MainWindow w;
    w.move(100, 80);
    QVERIFY(showExposed(&w));
    sendMouse(&w, QEvent::MouseButtonPress, QPointF(250.6, 100.4), QPoint(351, 180),
              Qt::LeftButton, Qt::LeftButton);
    moveTo(&w, QPoint(400, 300), Qt::LeftButton);
    QTRY_COMPARE(w.pos(), QPoint(400 - 251, 300 - 100));
}

void tst_MainWindow::moveWithAButtonHeldBeforeAnyLeftPressDoesNotMove()
{
    MainWindow w;
    w.move(100, 80);
    QVERIFY(showExposed(&w));
    const QPoint start = w.pos();

    moveTo(&w, QPoint(300, 300), Qt::LeftButton);
    moveTo(&w, QPoint(320, 310), Qt::RightButton);
    WidgetTest::pressAt(&w, QPoint(250, 100), Qt::RightButton);
    moveTo(&w, QPoint(340, 320), Qt::RightButton);
    QTest::qWait(10);
    QCOMPARE(w.pos(), start);
}

void tst_MainWindow::releaseOfAnyButtonEndsTheDrag()
{
    MainWindow w;
    w.move(100, 80);
    QVERIFY(showExposed(&w));

    WidgetTest::pressAt(&w, QPoint(250, 100), Qt::LeftButton);
    moveTo(&w, QPoint(400, 200), Qt::LeftButton);
    QTRY_COMPARE(w.pos(), QPoint(150, 100));

    releaseAt(&w, QPoint(400, 200), Qt::RightButton);
    moveTo(&w, QPoint(450, 260), Qt::LeftButton);
    QTest::qWait(10);
    QCOMPARE(w.pos(), QPoint(150, 100));
}

LANQUE_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
