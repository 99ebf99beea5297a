#pragma once

#include <QImage>
#include <QObject>

class QTextEdit;
class QPaintEvent;

// The overlay's chat text, kept drawn in an image of its own. The overlay's window is
// translucent, so the text area cannot scroll what it shows on screen: every frame of a busy
// room would draw every line in view again. With the image, a frame moves what is already drawn
// up by the height of the new lines and draws only those; the text area's paint is one copy.
class ChatTextLayer : public QObject
{
    Q_OBJECT
public:
    explicit ChatTextLayer(QTextEdit *textArea, QObject *parent = nullptr);

    // The text area scrolled down by `dy` pixels, and what lies from `changedFromY` (in the
    // view, after the scroll) to the bottom of the view may have changed.
    void scrolled(int dy, int changedFromY);
    // Anything may have changed: draw everything again at the next paint.
    void invalidate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint(QPaintEvent *event);
    void draw(int fromY);
    int scrollValue() const;

    QTextEdit *m_textArea;
    QImage m_image;
    // The scroll position the image shows, and from where down (in the view) it is out of date;
    // at or beyond the view's height when it is whole.
    int m_imageScroll;
    int m_staleFromY;
    bool m_valid;
    bool m_documentChanged;
};
