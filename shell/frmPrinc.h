#pragma once

#include "serial/Services.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

class DeviceLink;
class ISerialControl;
class QLabel;
class QToolButton;
class frmDatiPalm;
class frmSettingTX;

// The main window: finds the programming key and the memory programming interface on the
// serial ports, keeps their buttons enabled while they are plugged in, and opens the work
// windows on them.
class frmPrinc : public QWidget {
    Q_OBJECT
public:
    explicit frmPrinc(Services &services = DefaultServices(), QWidget *parent = nullptr);
    ~frmPrinc() override;

    // Start-up: position and caption, the shared data folder, the program folder (PathDati), the
    // message table in English, first detection, detection timer. Runs once, before the window
    // is shown.
    void Form_Load();

protected:
    // While a work window is open the main window is disabled and cannot be closed.
    void closeEvent(QCloseEvent *e) override;

private:
    friend struct frmPrincTestAccess; // the tests' way in (tests/support/frmPrincTestAccess.h)

    // Controls (named after themselves), and the detection timer.
    QToolButton *cmdSettingTX = nullptr;
    QToolButton *CmdMPI = nullptr;
    QToolButton *cmdExit = nullptr;
    QTimer tmrConn;
    QLabel *Image1 = nullptr;
    std::unique_ptr<ISerialControl> KeyComm;
    // The line through KeyComm, shared by every probe so that the rest of one device's answer is
    // waited out before the next probe of its port.
    std::unique_ptr<DeviceLink> KeyLink;

    // Detection state: the ports present at the last detection, and where the key and the
    // interface were found (-1: nowhere).
    QString ListaPorte;
    int16_t PortaKey = -1;
    int16_t PortaMPI = -1;

    // The work window of each kind last opened; its Chiudi comes to objSettingTX_Chiudi or
    // objDatiPalm_Chiudi.
    QPointer<frmSettingTX> objSettingTX;
    QPointer<frmDatiPalm> objDatiPalm;

    // The design's handlers of the buttons and of the work windows' Chiudi. They are reached
    // only through the buttons and the work windows: run from elsewhere, a Chiudi would enable
    // the main window and restart the detection while a work window holds the port.
    void cmdExit_Click();
    void cmdSettingTX_Click();
    void objSettingTX_Chiudi();
    // The button is hidden: nothing in the program shows it, so the code-memory window cannot
    // be opened from here; the handler is kept for when the button is shown.
    void CmdMPI_Click();
    void objDatiPalm_Chiudi();

    // The detection timer's tick: probes again when the list of ports has changed.
    void tmrConn_Timer();

    // Shows a work window modeless, then places it; the main window stays disabled and the
    // detection stopped until the work window raises Chiudi.
    void OpenWorkWindow(QWidget *w, double leftTwips, double topTwipsBelow, bool centre);
    // The last step of every opening, once the work window has been shown and placed: when its
    // Chiudi has already come (it could not be shown, or ended while it was being shown), the
    // main window is enabled and the detection started again here, as nothing will come later;
    // otherwise nothing happens and Chiudi does it when the work window goes.
    void FinishOpening();

    // Probes every port of ListaPorte; only ever enables the device buttons.
    void ProbeLoop();

    Services &services_;
    bool workWindowOpen_ = false;
};
