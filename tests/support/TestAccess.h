#pragma once

// How the tests reach a window's inside.
//
// A control is reached by its name (each window names its controls after themselves), through
// Control<T>. What no control shows, and what a test must run at a moment of its own choosing,
// goes through the window's one test seam below, a friend of the window; every seam is kept to
// what the tests really need, and says why each entry is there.

#include "shell/frmPrinc.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

// The control `name` of `window`; a control missing (renamed, or of another type) ends the test
// program with its name, as no test can go on without it.
template <class T>
T *Control(const QObject *window, const char *name)
{
    T *c = window->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// The main window.
struct frmPrincTestAccess {
    // The list of ports that the last detection saw.
    static QString ListaPorte(const frmPrinc &w) { return w.ListaPorte; }
    // The line of the main window's serial control, as the probes and the key check use it.
    static DeviceLink &KeyLink(frmPrinc &w) { return *w.KeyLink; }
    // The work windows last opened (null before the first opening and once they have gone).
    static frmSettingTX *SettingsWindow(const frmPrinc &w) { return w.objSettingTX; }
    static frmDatiPalm *CodeMemWindow(const frmPrinc &w) { return w.objDatiPalm; }
    // One tick of the detection timer, now: the tests run the detection on a fake clock and do
    // not wait for the timer's second.
    static void Tick(frmPrinc &w) { w.tmrConn_Timer(); }
};
