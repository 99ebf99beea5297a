#pragma once

#include <QWidget>

#include "TopmostKeeper.h"

namespace Ui { class BarrageViewCtrl; }

// The small lock at the overlay's top-right corner. A window of its own, it keeps taking the
// mouse while the overlay lets clicks through, so it is always the way to unlock.
class BarrageViewCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit BarrageViewCtrl(QWidget *parent = nullptr);
    ~BarrageViewCtrl() override;

    bool isLocked() const;

signals:
    void lockView(bool lock);

public slots:
    void moveView(int x, int y, int w, int h);
    void showme(bool isShow);

private slots:
    void on_checkBox_clicked(bool checked);

private:
    Ui::BarrageViewCtrl *ui;
    // The handle is the presenter's only way to unlock: it is kept on top by itself, as Wine
    // does not carry an owned window along when its owner is raised.
    TopmostKeeper m_topmost;
};
