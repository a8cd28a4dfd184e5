// The mouse-wheel hook: what MouseWheel receives for a wheel message, that every event still
// reaches the control, hooking twice, unhooking, and unhooking before any hook.
#include "controls/DataGrid.h"
#include "modules/BasMouse.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

// A window with the method that the hook calls by name; it records each call.
class Receiver : public QWidget {
    Q_OBJECT
public:
    // One recorded call, holding the values as they arrived, before the method may change GRD.
    struct Call {
        QWidget *grd;
        int keys, rotation, x, y;
    };
    QList<Call> calls;
    // When set, the method writes this into GRD, which the hook then adopts.
    QWidget *replaceWith = nullptr;

    // GRD is a reference to a pointer, so a change made here reaches the hook.
    Q_INVOKABLE void MouseWheel(QWidget *&GRD, int MouseKeys, int Rotation, int Xpos, int Ypos)
    {
        calls << Call{GRD, MouseKeys, Rotation, Xpos, Ypos};
        if (replaceWith)
            GRD = replaceWith;
    }
};

// A control that records the events that reach it.
class Control : public QWidget {
public:
    // Only wheel and key-press events are recorded, so paint or focus events cannot disturb the
    // comparisons.
    QList<QEvent::Type> seen;
    // Sum of the vertical wheel deltas that reached the control, used to show the message passed
    // unchanged.
    int wheelDelta = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Wheel || e->type() == QEvent::KeyPress)
            seen << e->type();
        if (e->type() == QEvent::Wheel)
            wheelDelta += static_cast<QWheelEvent *>(e)->angleDelta().y();
        // Passes every event on to the default handling.
        return QWidget::event(e);
    }
};

// Sends a synthetic wheel event marked spontaneous, as events from the window system are, and
// returns whether it was accepted.
bool SendWheel(QWidget *to, QPoint angle, QPointF global = QPointF(10, 20), Qt::MouseButtons buttons = Qt::NoButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent e(QPointF(5, 5), global, QPoint(), angle, buttons, mods, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QCoreApplication::sendEvent(to, &e);
    return e.isAccepted();
}

} // namespace

class TestBasMouse : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, so hook state shared between tests never carries over.
    void cleanup() { WheelUnHook(); }

    void wheelMessage_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPointF>("global");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // Each row gives the modifiers and buttons of the event and the keys, rotation and
        // position the method must see; for example, Ctrl with the left button gives 0x09.
        QTest::newRow("a notch away from the user")
            << 120 << int(Qt::NoButton) << int(Qt::NoModifier) << QPointF(300, 200) << 0 << 120 << 300 << 200;
        QTest::newRow("a notch towards the user, Ctrl and left button")
            << -120 << int(Qt::LeftButton) << int(Qt::ControlModifier) << QPointF(300, 200) << 0x09 << -120 << 300 << 200;
        QTest::newRow("Shift, right and middle button, two notches")
            << 240 << int(Qt::RightButton | Qt::MiddleButton) << int(Qt::ShiftModifier) << QPointF(1, 2) << 0x16 << 240
            << 1 << 2;
        // x -5 arrives as 65536 - 5 = 65531, while y -7 stays negative.
        QTest::newRow("screen left of and above the origin")
            << -120 << int(Qt::XButton1 | Qt::XButton2) << int(Qt::NoModifier) << QPointF(-5, -7) << 0x60 << -120
            << 65531 << -7;
        // Wrapped to 16 bits: 32888 - 65536 = -32648, x 70000 - 65536 = 4464, y 40000 - 65536 =
        // -25536.
        QTest::newRow("rotation beyond 16 bits wraps like the message's word")
            << 32888 << int(Qt::NoButton) << int(Qt::NoModifier) << QPointF(70000, 40000) << 0 << -32648 << 4464
            << -25536;
    }
    void wheelMessage()
    {
        QFETCH(int, delta);
        QFETCH(int, buttons);
        QFETCH(int, modifiers);
        QFETCH(QPointF, global);
        QFETCH(int, keys);
        QFETCH(int, rotation);
        QFETCH(int, x);
        QFETCH(int, y);
        Receiver frm;
        Control ctl;
        WheelHook(frm, ctl);
        SendWheel(&ctl, QPoint(0, delta), global, Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(frm.calls.size(), 1);
        QCOMPARE(frm.calls[0].grd, &ctl);
        QCOMPARE(frm.calls[0].keys, keys);
        QCOMPARE(frm.calls[0].rotation, rotation);
        QCOMPARE(frm.calls[0].x, x);
        QCOMPARE(frm.calls[0].y, y);
        // The message then reaches the control unchanged.
        QCOMPARE(ctl.seen, QList<QEvent::Type>{QEvent::Wheel});
        QCOMPARE(ctl.wheelDelta, delta);
    }

    // A key press and a purely horizontal wheel both reach the control, and neither calls
    // MouseWheel.
    void otherEventsPassAndHorizontalWheelIsNotAWheelMessage()
    {
        Receiver frm;
        Control ctl;
        WheelHook(frm, ctl);
        QTest::keyClick(&ctl, Qt::Key_A);
        SendWheel(&ctl, QPoint(120, 0));
        QVERIFY(frm.calls.isEmpty());
        QCOMPARE(ctl.seen, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::Wheel}));
    }

    void whatTheMethodLeavesInGrdBecomesTheHookedControl()
    {
        Receiver frm;
        Control ctl, other;
        frm.replaceWith = &other;
        WheelHook(frm, ctl);
        SendWheel(&ctl, QPoint(0, 120));
        // The control left in GRD is stored as the hooked control.
        QCOMPARE(CtlWheel.data(), &other);
        frm.replaceWith = nullptr;
        // Still sent to ctl, yet the method now receives other, so GRD comes from the stored
        // control.
        SendWheel(&ctl, QPoint(0, 120));
        QCOMPARE(frm.calls[1].grd, &other);
    }

    void hookTwiceUnhookAndUnhookFirst()
    {
        Receiver frm;
        Control ctl, second;
        WheelUnHook(); // before any hook: nothing changes
        QVERIFY(!FrmWheel);
        SendWheel(&ctl, QPoint(0, 120));
        QVERIFY(frm.calls.isEmpty());

        // Hooked twice on the same control: one call per message, not two.
        WheelHook(frm, ctl);
        // Hooking the same control again must not add a second call.
        WheelHook(frm, ctl);
        SendWheel(&ctl, QPoint(0, -120));
        QCOMPARE(frm.calls.size(), 1);

        // A hook on another control takes the first one away.
        WheelHook(frm, second);
        // The first control no longer calls the method once another is hooked.
        SendWheel(&ctl, QPoint(0, -120));
        QCOMPARE(frm.calls.size(), 1);
        SendWheel(&second, QPoint(0, -120));
        QCOMPARE(frm.calls.size(), 2);

        WheelUnHook();
        QVERIFY(!FrmWheel);
        QCOMPARE(CtlWheel.data(), &second); // kept
        SendWheel(&second, QPoint(0, -120));
        QCOMPARE(frm.calls.size(), 2);
        QCOMPARE(second.seen.size(), 2); // still reaches the control
        WheelUnHook();                   // a second unhook changes nothing
        QVERIFY(!FrmWheel);
    }

    // The viewport, the vertical scroll bar and the header viewport each lead to exactly one call.
    void gridIsHookedOnItsCellsHeaderAndScrollBar()
    {
        // One message, wherever on the grid it arrives, is one call; the grid itself does not
        // move on the vertical wheel.
        QWidget window;
        window.resize(300, 200);
        QStandardItemModel model(100, 2);
        auto *grid = new DataGrid(&window);
        grid->setGeometry(0, 0, 300, 200);
        grid->setModel(&model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Receiver frm;
        WheelHook(frm, *grid);
        // Each message is accepted wherever on the grid it lands.
        QVERIFY(SendWheel(grid->viewport(), QPoint(0, -120)));
        QVERIFY(SendWheel(grid->verticalScrollBar(), QPoint(0, -120)));
        QVERIFY(SendWheel(grid->horizontalHeader()->viewport(), QPoint(0, -120)));
        QCOMPARE(frm.calls.size(), 3);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        WheelUnHook();
        SendWheel(grid->viewport(), QPoint(0, -120));
        // After unhooking, the grid no longer calls the method.
        QCOMPARE(frm.calls.size(), 3);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
    }
};

// A full application is needed, since a real window is shown.
QTEST_MAIN(TestBasMouse)
#include "test_basmouse.moc"
