#pragma once

#include <QWidget>

// A small round indicator lamp. Its colour is chosen by a number, `colore`:
// 1 unlit, 2 lit red, 3 lit green, 4 lit blue, 5 lit orange; other numbers show unlit.
// A click of the left button raises Click (once for a double-click as well).
class LedMedio : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int colore READ colore WRITE setColore)
public:
    explicit LedMedio(QWidget *parent = nullptr);

    int colore() const { return colore_; }
    void setColore(int c);

    QSize sizeHint() const override;

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    int colore_ = 1;
    bool pressed_ = false;
};
