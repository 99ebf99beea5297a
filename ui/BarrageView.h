#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

#include "ChatLineWriter.h"

namespace Ui { class BarrageView; }
class ChatTextLayer;
class PaintLatencyLog;
class QTimer;

// The translucent, always-on-top chat overlay the presenter keeps over the game.
class BarrageView : public QWidget
{
    Q_OBJECT
public:
    explicit BarrageView(QWidget *parent = nullptr);
    ~BarrageView() override;

    // The history is bounded: when it reaches MaxLines it is cut back to the KeptLines newest.
    static constexpr int MaxLines = 500;
    static constexpr int KeptLines = 51;
    // New lines reach the screen in frames at least this far apart: at most 15 a second.
    static constexpr int FrameIntervalMs = 66;

    const QVector<QString> &chatLines() const { return m_chatLines; }
    int backgroundAlpha() const { return m_backgroundAlpha; }

signals:
    void moveView(int x, int y, int w, int h);
    void showView(bool isShow);

public slots:
    void receiveChat(QString data);
    void lockView(bool lock);
    void connectedRec(bool success, QString err);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleFrame();
    void showPendingLines();
    void rebuildWithNewest(int count);
    int linesFillingTheView() const;
    void appendLine(const QString &line, bool breakBefore);
    void dropOldestBlocks(int count);
    void scrollToNewest(bool cutAtTheTop);
    void updateBackground();

    QPoint m_dragOffset;
    bool m_dragging;
    Ui::BarrageView *ui;
    QVector<QString> m_chatLines;
    int m_backgroundAlpha;
    // edit_chat holds the newest lines of the history, as many as fill the view or more: the
    // presenter cannot scroll, so older ones need no layout. These are the text blocks each of
    // its lines takes, oldest first: one for a chat line, more if a fragment brings block
    // elements of its own.
    QVector<int> m_lineBlocks;
    // Blocks at the top of edit_chat whose lines the history has let go, and the newest lines of
    // the history that edit_chat does not show yet: both wait for the next frame.
    int m_blocksToDrop;
    int m_pendingLines;
    // How many of the newest lines filled the view the last time it was measured.
    int m_linesFillingView;
    QTimer *m_frameTimer;
    QElapsedTimer m_clock;
    qint64 m_lastFrameMs;
    qint64 m_frameDueMs;
    QPixmap m_background;
    int m_backgroundDrawnAlpha;
    ChatTextLayer *m_textLayer;
    PaintLatencyLog *m_paintLatency;
    ChatLineWriter m_lineWriter;
};
