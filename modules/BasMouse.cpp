/*
 * Hooks a grid's wheel with one shared Qt event filter standing in for a window procedure.
 * WheelHook installs it on the control and any scroll-area viewport, and WindowProc turns each
 * vertical wheel event into the packed arguments of the MouseWheel call. The hooked objects are
 * held through QPointer, so one destroyed meanwhile is skipped on unhooking.
 */
#include "modules/BasMouse.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QList>
#include <QMetaObject>
#include <QWheelEvent>
#include <QWidget>

QPointer<QWidget> FrmWheel;
QPointer<QWidget> CtlWheel;

namespace {

// The objects that the hook stands in front of (the control, and its viewport).
QList<QPointer<QObject>> g_hooked;

class WheelFilter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override { return WindowProc(watched, event); }
};

WheelFilter &Filter()
{
    // Created once and never deleted, so it outlives every widget it is installed on.
    static WheelFilter *filter = new WheelFilter; // lives for the whole run
    return *filter;
}

// Example: Shift with the left button held gives 0x0004 | 0x0001 = 5.
int KeyFlags(const QWheelEvent &e)
{
    int flags = 0;
    const Qt::MouseButtons b = e.buttons();
    const Qt::KeyboardModifiers m = e.modifiers();
    if (b & Qt::LeftButton)
        flags |= 0x0001;
    if (b & Qt::RightButton)
        flags |= 0x0002;
    if (m & Qt::ShiftModifier)
        flags |= 0x0004;
    if (m & Qt::ControlModifier)
        flags |= 0x0008;
    if (b & Qt::MiddleButton)
        flags |= 0x0010;
    if (b & Qt::XButton1)
        flags |= 0x0020;
    if (b & Qt::XButton2)
        flags |= 0x0040;
    return flags;
}

} // namespace

void WheelHook(QWidget &frm, QWidget &ctl)
{
    // One hook at a time: an earlier hook (also one on this very control) is taken away first.
    for (const QPointer<QObject> &o : g_hooked)
        if (o)
            o->removeEventFilter(&Filter());
    g_hooked.clear();

    FrmWheel = &frm;
    CtlWheel = &ctl;
    g_hooked << QPointer<QObject>(&ctl);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(&ctl))
        g_hooked << QPointer<QObject>(area->viewport());
    for (const QPointer<QObject> &o : g_hooked)
        o->installEventFilter(&Filter());
}

void WheelUnHook()
{
    for (const QPointer<QObject> &o : g_hooked)
        if (o)
            o->removeEventFilter(&Filter());
    g_hooked.clear();
    FrmWheel = nullptr;
}

bool WindowProc(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !FrmWheel)
        return false;
    const auto &wheel = static_cast<const QWheelEvent &>(*event);
    const QPoint delta = wheel.angleDelta();
    // A purely horizontal turn passes on without a call.
    if (delta.y() == 0 && delta.x() != 0) // the horizontal wheel
        return false;
    const QPoint screen = wheel.globalPosition().toPoint();
    const int MouseKeys = KeyFlags(wheel);
    // Example: a notch towards the user, delta y -120, masks to 65416 and reads back as -120; a
    // screen x of -5 masks to 65531.
    const int Rotation = int16_t(uint16_t(delta.y() & 0xFFFF));
    const int Xpos = screen.x() & 0xFFFF;
    const int Ypos = int16_t(uint16_t(screen.y() & 0xFFFF));
    QWidget *GRD = CtlWheel.data();
    // A direct connection calls MouseWheel at once in this thread, and GRD, passed by reference,
    // picks up any control the method leaves in it.
    QMetaObject::invokeMethod(FrmWheel.data(), "MouseWheel", Qt::DirectConnection, Q_ARG(QWidget *&, GRD),
                              Q_ARG(int, MouseKeys), Q_ARG(int, Rotation), Q_ARG(int, Xpos), Q_ARG(int, Ypos));
    CtlWheel = GRD;
    return false;
}
