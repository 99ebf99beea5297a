#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace WidgetTest {

// A child of a window's form, found by its object name.
template<typename T>
T *formChild(QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("the form has no %s named %s", T::staticMetaObject.className(), name);
    return widget;
}

// Mouse input as the window system hands it over: to the widget under the pointer, with the
// window and screen positions filled in and the held buttons set. QTest's mouse functions on
// a QWidget do not carry held buttons into moves, which a drag depends on.
inline bool sendMouse(QWidget *receiver, QEvent::Type type, const QPointF &localPos,
                      const QPoint &globalPos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWidget *window = receiver->window();
    const QPointF windowPos = QPointF(receiver->mapTo(window, QPoint(0, 0))) + localPos;
    QMouseEvent event(type, localPos, windowPos, globalPos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
    return event.isAccepted();
}

// A press at a point of a top-level window, given in the window's coordinates. The widget
// under that point receives it, and hands it on to its parents when it does not take it.
// Returns the widget that received it.
inline QWidget *pressAt(QWidget *window, const QPoint &windowPos, Qt::MouseButton button)
{
    QWidget *receiver = window->childAt(windowPos);
    if (!receiver)
        receiver = window;
    sendMouse(receiver, QEvent::MouseButtonPress, receiver->mapFrom(window, windowPos),
              window->mapToGlobal(windowPos), button, button);
    return receiver;
}

// A move of the pointer to a point of the screen, delivered to `receiver` (the widget that
// has the mouse: the one that took the press, or the window under the pointer).
inline void moveTo(QWidget *receiver, const QPoint &globalPos, Qt::MouseButtons held)
{
    sendMouse(receiver, QEvent::MouseMove, receiver->mapFromGlobal(globalPos), globalPos,
              Qt::NoButton, held);
}

inline void releaseAt(QWidget *receiver, const QPoint &globalPos, Qt::MouseButton button)
{
    sendMouse(receiver, QEvent::MouseButtonRelease, receiver->mapFromGlobal(globalPos), globalPos,
              button, Qt::NoButton);
}

// A drag as the presenter makes it: a press at `pressAt` (window coordinates) with `button`,
// two moves with the button held, the release, then a move without and one with the button.
// When `follows`, the window moves with the pressed point under the pointer until the release
// and stays there; otherwise it never moves. Moves go to the window itself, where the drag
// logic lives, whichever widget took the press.
inline void verifyDrag(QWidget *window, const QPoint &pressAt, Qt::MouseButton button, bool follows)
{
    const QPoint start = window->pos();
    QWidget *receiver = WidgetTest::pressAt(window, pressAt, button);
    QCOMPARE(receiver->window(), window);
    // The first left press turns tracking on for good; nothing else does.
    QCOMPARE(window->hasMouseTracking(), follows);

    const QPoint target = start + pressAt + QPoint(-120, 33);
    moveTo(window, target, button);
    QTRY_COMPARE(window->pos(), follows ? target - pressAt : start);

    const QPoint further = target + QPoint(45, -20);
    moveTo(window, further, button);
    const QPoint end = follows ? further - pressAt : start;
    QTRY_COMPARE(window->pos(), end);

    releaseAt(window, further, button);
    QCOMPARE(window->hasMouseTracking(), follows);
    moveTo(window, further + QPoint(30, 30), Qt::NoButton);
    moveTo(window, further + QPoint(60, 60), button);
    QTest::qWait(10);
    QCOMPARE(window->pos(), end);
}

// Counts the events of one type that reach the objects it is installed on.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    {
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// Shows a top-level window and waits until the offscreen platform reports it exposed.
inline bool showExposed(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// What the window system is told of a shown window, where the offscreen platform shows nothing
// of the effect: whether the window lets the mouse through to what lies below it, and whether
// it is kept above other windows. A real X server shows both (tst_overlaywindows).
inline bool letsInputThrough(const QWidget &window)
{
    return window.windowHandle() && window.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
}

inline bool keptAbove(const QWidget &window)
{
    return window.windowHandle() && window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

// The pictures a widget's style sheet draws it with ("url(...)"), in the order named.
inline QStringList styleSheetImages(const QWidget &widget)
{
    static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    QStringList paths;
    auto matches = url.globalMatch(widget.styleSheet());
    while (matches.hasNext())
        paths << matches.next().captured(1).trimmed();
    return paths;
}

// The share of a widget's pixels, as it draws itself, that show the picture stretched over the
// whole widget (as a border-image is): near 1 for the picture alone, lower where text is drawn
// over it, and low for a picture that did not load.
inline double shareShowing(QWidget &widget, const QString &picturePath)
{
    // Drawn on nothing, as over the translucent window: a grab() would fill in the palette.
    QImage drawn(widget.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    widget.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage picture = QImage(picturePath)
                               .scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull() || drawn.isNull())
        return 0;
    qint64 close = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = picture.pixel(x, y);
            const int distance = qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                                      qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
            close += distance <= 48 ? 1 : 0;
        }
    }
    return double(close) / (qint64(drawn.width()) * drawn.height());
}

// What a modal message box looked like while it was open.
struct SeenMessageBox
{
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standardButtons;
    int buttonCount = 0;
    bool modal = false;
    bool hasParent = false;
};

// Arms a check that runs inside the next modal loop: it records the box that loop shows,
// runs `whileOpen`, and closes the box with its OK button. A box that should not appear
// is closed all the same, so a faulty window cannot hang the test. The check goes with
// `context`, so it cannot outlive the test that armed it.
inline void closeNextMessageBox(QObject *context, SeenMessageBox *seen,
                                std::function<void()> whileOpen = {})
{
    QTimer::singleShot(0, context, [seen, whileOpen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->standardButtons = box->standardButtons();
        seen->buttonCount = box->buttons().size();
        seen->modal = box->isModal();
        seen->hasParent = box->parentWidget() != nullptr;
        if (whileOpen)
            whileOpen();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->done(0);
    });
}

} // namespace WidgetTest
