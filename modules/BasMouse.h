#pragma once

// The mouse-wheel hook of a grid: while a control is hooked, the hook stands in front of the
// control's own event handling. Every wheel message that reaches the control first goes to the
// public method MouseWheel of the hooking window, called by name, then goes on to the control
// unchanged; every other event passes untouched.
//
// The window must have the invokable method
//     Q_INVOKABLE void MouseWheel(QWidget *&GRD, int MouseKeys, int Rotation, int Xpos, int Ypos);
// GRD is the hooked control (whatever the method leaves in it becomes the hooked control);
// MouseKeys the key and button flags of the message (1 left button, 2 right button, 4 Shift,
// 8 Ctrl, 16 middle button, 32 and 64 the extra buttons); Rotation the wheel distance as a
// signed 16-bit number, a multiple of 120 per notch, positive when the wheel turns away from the
// user; Xpos the pointer's screen x as its low 16 bits (0 to 65535) and Ypos its screen y as a
// signed 16-bit number.
//
// One hook at a time. A control that is a scroll area is hooked on its viewport (where the wheel
// arrives over its cells) and on the control itself. Hooking again first takes the earlier hook
// away, so the hook never stands in front of itself; unhooking when nothing is hooked changes
// nothing. A horizontal wheel is not a wheel message of this hook.

#include <QPointer>

class QEvent;
class QObject;
class QWidget;

// Hooks `ctl` for `frm`.
void WheelHook(QWidget &frm, QWidget &ctl);
// Takes the hook away; the window no longer receives the control's wheel messages. The control
// stays recorded in CtlWheel.
void WheelUnHook();
// The procedure that stands in front of the hooked control: for a wheel message, calls
// MouseWheel; always returns false, so that the event goes on to the control.
bool WindowProc(QObject *watched, QEvent *event);

// The hook's state: the window whose MouseWheel receives the messages (empty when not hooked)
// and the hooked control.
extern QPointer<QWidget> FrmWheel;
extern QPointer<QWidget> CtlWheel;
