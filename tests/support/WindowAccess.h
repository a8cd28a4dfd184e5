#pragma once

// How the tests reach a window's inside.
//
// A control is reached by its name (each window names its controls after themselves), through
// Control<T>. What no control shows, and what a test must run at a moment of its own choosing,
// goes through the window's one test seam, a friend of the window, in a header of its own beside
// that window's other test support (frmPrincTestAccess.h, frmSettingTXTestAccess.h,
// frmDatiPalmTestAccess.h, DialogTestAccess.h); every seam is kept to what the tests really need,
// and says why each entry is there.

#include <QObject>
#include <QString>
#include <QtGlobal>

// The control `name` of `window`; a control missing (renamed, or of another type) ends the test
// program with its name, as no test can go on without it.
template <class T>
T *Control(const QObject *window, const QString &name)
{
    T *c = window->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}
