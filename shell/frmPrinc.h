#pragma once

#include "platform/Services.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

class ISerialControl;
class QLabel;
class QToolButton;

// The main window: finds the programming key and the memory programming interface on the
// serial ports, keeps their buttons enabled while they are plugged in, and opens the work
// windows on them.
class frmPrinc : public QWidget {
    Q_OBJECT
public:
    explicit frmPrinc(Services &services = DefaultServices(), QWidget *parent = nullptr);
    ~frmPrinc() override;

    // Start-up: position and caption, data folder, first detection, detection timer. Runs
    // once, before the window is shown.
    void Form_Load();

    // Controls.
    QToolButton *cmdSettingTX = nullptr;
    QToolButton *cmdExit = nullptr;
    QToolButton *CmdMPI = nullptr;
    QLabel *Image1 = nullptr;
    QTimer tmrConn;
    std::unique_ptr<ISerialControl> KeyComm;

    // Detection state.
    QString ListaPorte;
    int16_t PortaKey = -1;
    int16_t PortaMPI = -1;

public slots:
    void tmrConn_Timer();
    void cmdExit_Click();

private:
    // Probes every port of ListaPorte; only ever enables the device buttons.
    void ProbeLoop();

    Services &services_;
};
