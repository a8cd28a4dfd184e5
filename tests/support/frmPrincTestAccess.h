#pragma once

// The main window's test seam (see WindowAccess.h), with the work windows it opens, which the
// seam hands out.

#include "codemem/frmDatiPalm.h"
#include "shell/frmPrinc.h"
#include "support/WindowAccess.h"
#include "txsettings/frmSettingTX.h"

#include <QString>
#include <QTimer>

#include <cstdint>

// The main window.
struct frmPrincTestAccess {
    // The list of ports that the last detection saw, and the ports where it found the key and
    // the interface (-1: none).
    static QString ListaPorte(const frmPrinc &w) { return w.ListaPorte; }
    static int16_t PortaKey(const frmPrinc &w) { return w.PortaKey; }
    static int16_t PortaMPI(const frmPrinc &w) { return w.PortaMPI; }
    // The detection timer (a member of the window, not one of its child controls).
    static QTimer &tmrConn(frmPrinc &w) { return w.tmrConn; }
    // The line of the main window's serial control, as the probes and the key check use it.
    static DeviceLink &KeyLink(frmPrinc &w) { return *w.KeyLink; }
    // The work windows last opened (null before the first opening and once they have gone).
    static frmSettingTX *SettingsWindow(const frmPrinc &w) { return w.objSettingTX; }
    static frmDatiPalm *CodeMemWindow(const frmPrinc &w) { return w.objDatiPalm; }
    // One tick of the detection timer, now: the tests run the detection on a fake clock and do
    // not wait for the timer's second.
    static void Tick(frmPrinc &w) { w.tmrConn_Timer(); }
    // The key button's handler, run although the button is disabled: with no key found it
    // refuses with "No key connect", which no click can reach.
    static void ClickSettingTX(frmPrinc &w) { w.cmdSettingTX_Click(); }
    // The interface button's handler, run although the button is hidden: the code-memory window
    // is opened from the main window only this way.
    static void ClickMPI(frmPrinc &w) { w.CmdMPI_Click(); }
};
