#pragma once

#include "protocol/KeyProtocol.h"
#include "serial/Services.h"

#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class ISerialControl;
class LedMedio;
class PictureBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The transmitter-settings window. Opened by the main window on the port where it found the
// programming key; about 100 ms after it has loaded it switches the key on and reads the
// connected transmitter's channel count, channel modes, time, buzzer and LEDs; OK writes them
// all back (except a setting that could not be read and that the user has not set since),
// CANCEL and the close box leave without writing. Whatever the way out, the key is switched off
// ("&OF") and Chiudi is raised. The window deletes itself once it has closed.
class frmSettingTX : public QWidget {
    Q_OBJECT
public:
    explicit frmSettingTX(Services &services = DefaultServices(), QWidget *parent = nullptr);
    ~frmSettingTX() override;

    // Write-only property: the port of the key. Stores it and does nothing else.
    void PortaComm(int16_t PortaTmp);

    // Which channel's button of the picture holds the point (twips) for a transmitter with
    // numCH channels: 1..4, or 0 for none (also for a count outside 1..4). A pure function of
    // the pictures' geometry, checked against the pictures themselves.
    static int HotSpotChannel(int numCH, int x, int y);

signals:
    void Chiudi();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    friend struct frmSettingTXTestAccess; // the tests' way in (tests/support/frmSettingTXTestAccess.h)

    // The picture file of the model with `numCH` channels, in the data folder.
    static QString PictureFile(int numCH);
    // The design picture and the small pictures, in the data folder.
    static QString DesignPictureFile();
    static QString TimePictureFile();
    static QString BuzzerPictureFile();

    // Window variables.
    int16_t Porta = 0;
    int16_t NumCH = 0;   // 0 until the load sequence has run, -1 when no count was read
    int16_t MouseX = 0;  // last pointer position over the window, twips
    int16_t MouseY = 0;

    // Controls (named after themselves; cmbA and LabelCH by index, cmbA0 to cmbA3).
    std::unique_ptr<ISerialControl> KeyComm;
    QTimer *tmrLoad = nullptr;
    std::array<QComboBox *, 4> cmbA{};
    std::array<QLabel *, 4> LabelCH{};
    QComboBox *cmbTempo = nullptr;
    QComboBox *cmbBuzzer = nullptr;
    PictureBox *pctTime = nullptr;
    PictureBox *pctBuzzer = nullptr;
    LedMedio *LedBlu = nullptr;
    LedMedio *LedOrange = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // Handlers, connected by the window itself.
    void Form_Load();
    void tmrLoad_Timer();
    void cmdOK_Click();
    void cmdCancel_Click();
    void Form_Unload();
    void Form_MouseMove(float X, float Y);
    void Form_DblClick();
    void LedBlu_Click();
    void LedOrange_Click();
    void pctBuzzer_Click();
    void pctTime_DblClick();

    // Closes the window (its unload runs from the close).
    void Unload();
    // Shows the message of a serial error during the load sequence.
    void ReportPortProblem(const QString &detail);

    KeyProtocol key_;
    // The background picture drawn at the top-left corner of the window.
    QPixmap picture_;
    // Whether each LED (0 orange, 1 blue) shows the transmitter's setting: read at load or
    // clicked since. OK writes an LED only then; one that could not be read shows unlit, which
    // says nothing about the transmitter.
    std::array<bool, 2> ledKnown_{};
    bool loaded_ = false;
    bool unloaded_ = false;
};
