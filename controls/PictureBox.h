#pragma once

#include <QLabel>

// A picture box: shows a picture unscaled at its top-left corner and reports clicks and
// double-clicks of the left button. A double-click raises Click for its first press and then
// DblClick, not a second Click.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

signals:
    void Click();
    void DblClick();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    bool pressed_ = false;
};
