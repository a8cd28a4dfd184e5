/*
 * Runs the main window, which finds the programming key and the memory programming interface on
 * the present ports and opens one work window for each. Form_Load places the window, prepares the
 * data folder and language, lists the ports and probes each one. It then starts a timer that
 * probes again whenever the port list changes. Both probes share one serial control through the
 * window's DeviceLink. Opening a work window disables this window and stops the timer; the work
 * window's Chiudi signal enables this window and restarts the timer.
 */
#include "shell/frmPrinc.h"

#include "codemem/frmDatiPalm.h"
#include "controls/MessageBoxes.h"
#include "controls/SysInfo.h"
#include "controls/Twips.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "protocol/Detection.h"
#include "serial/DeviceLink.h"
#include "serial/SerialControl.h"
#include "shell/ShellPictures.h"
#include "txsettings/frmSettingTX.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

namespace {

QToolButton *PictureButton(QWidget *parent, const QPixmap &picture, const QString &caption,
                           const QString &toolTip, int left, int top, int width, int height)
{
    auto *b = new QToolButton(parent);
    b->setIcon(QIcon(picture));
    b->setIconSize(picture.size());
    b->setText(caption);
    b->setToolTip(toolTip);
    // Icon only when there is no caption; otherwise the caption sits under the picture.
    b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    PlaceTwips(b, left, top, width, height);
    QFont f = b->font();
    f.setPixelSize(11); // the whole caption fits under the picture
    b->setFont(f);
    return b;
}

} // namespace

frmPrinc::frmPrinc(Services &services, QWidget *parent) : QWidget(parent), services_(services)
{
    setWindowTitle("VIDIVAZUVA");
    setFixedSize(TwipsToPx(9990), TwipsToPx(6840));
    setWindowIcon(QIcon(KeyButtonPicture()));

    cmdSettingTX = PictureButton(this, KeyButtonPicture(), "Key Comunication", "Setting TX", 120, 120, 1575, 1815);
    // The device buttons stay disabled until a probe finds their device; the MPI button is also
    // hidden.
    cmdSettingTX->setEnabled(false);
    cmdExit = PictureButton(this, ExitButtonPicture(), QString(), "EXIT", 8280, 120, 1575, 1815);
    CmdMPI = PictureButton(this, MpiButtonPicture(), "MPI Comunication", QString(), 1800, 120, 1575, 1815);
    CmdMPI->setEnabled(false);
    CmdMPI->setVisible(false);
    cmdSettingTX->setObjectName(QStringLiteral("cmdSettingTX"));
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    CmdMPI->setObjectName(QStringLiteral("CmdMPI"));
    setTabOrder(cmdSettingTX, cmdExit);
    setTabOrder(cmdExit, CmdMPI);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(MainPicture());
    Image1->setScaledContents(true);
    PlaceTwips(Image1, 2760, 2160, 4455, 4455);

    // The interval of the design; Form_Load sets the one the detection runs at (1 s) before it
    // first starts the timer.
    tmrConn.setInterval(3000);
    connect(&tmrConn, &QTimer::timeout, this, &frmPrinc::tmrConn_Timer);
    connect(cmdExit, &QToolButton::clicked, this, &frmPrinc::cmdExit_Click);
    connect(cmdSettingTX, &QToolButton::clicked, this, &frmPrinc::cmdSettingTX_Click);
    connect(CmdMPI, &QToolButton::clicked, this, &frmPrinc::CmdMPI_Click);

    // The link is built over this control with the shared clock and port book, so the control must
    // exist first.
    KeyComm = services_.makeSerial();
    KeyLink = std::make_unique<DeviceLink>(*KeyComm, *services_.clock, services_.book.get());
}

frmPrinc::~frmPrinc() = default;

void frmPrinc::Form_Load()
{
    // One third of the free height above the window, two thirds below.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const double sw = PxToTwips(screen->geometry().width());
        const double sh = PxToTwips(screen->geometry().height());
        // For example, a 28800 x 16200 twip screen and the 9990 x 6840 window give left 9405 and
        // top 3120.
        const float left = static_cast<float>((sw - PxToTwips(width())) / 2);
        const float top = static_cast<float>((sh - PxToTwips(height())) / 3);
        move(screen->geometry().left() + TwipsToPx(left), screen->geometry().top() + TwipsToPx(top));
    }

    setWindowTitle(windowTitle() + " V" + QStringLiteral(VID_VERSION));

    if (CheckVerWin()) {
        // Nothing is made when the system names no such folder.
        const QString common = CommonAppDataFolder();
        const QString folder = common + "/Zentrova";
        if (!common.isEmpty() && !QFileInfo::exists(folder))
            QDir().mkpath(folder);
    }
    // The configured folder, or the executable's folder when none is set.
    PathDati = services_.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : services_.programDir;

    const int16_t english = 2;
    CaricaLingua(english);

    // -1 means no device found; the probes overwrite these.
    PortaKey = -1;
    PortaMPI = -1;
    ListaPorte = ElencoCOM(*services_.ports);
    if (!ListaPorte.isEmpty())
        ProbeLoop();

    tmrConn.setInterval(1000);
    tmrConn.start();
}

void frmPrinc::ProbeLoop()
{
    for (const QString &entry : ListaPorte.split(',')) {
        const int16_t p = static_cast<int16_t>(entry.toInt());
        // Each port is tried for both devices, and a later port that answers replaces an earlier
        // one. This loop only enables buttons; disabling is left to its callers.
        if (CheckKey(*KeyLink, p)) {
            PortaKey = p;
            cmdSettingTX->setEnabled(true);
        }
        if (CheckMPI(*KeyLink, p)) {
            PortaMPI = p;
            CmdMPI->setEnabled(true);
        }
        // The loop holds the event loop, so repaint shows each newly enabled button at once.
        if (isVisible())
            repaint();
    }
}

void frmPrinc::tmrConn_Timer()
{
    // Stopped while probing and started again at the end, so the next tick comes a full interval
    // after the probes finish.
    tmrConn.stop();
    const QString s = ElencoCOM(*services_.ports);
    // Only a changed port list causes new probes; with the same list, the earlier results stand.
    if (s != ListaPorte) {
        ListaPorte = s;
        PortaKey = -1;
        PortaMPI = -1;
        if (!s.isEmpty())
            ProbeLoop();
        cmdSettingTX->setEnabled(PortaKey != -1);
        CmdMPI->setEnabled(PortaMPI != -1);
    }
    tmrConn.start();
}

void frmPrinc::cmdExit_Click()
{
    close();
}

void frmPrinc::closeEvent(QCloseEvent *e)
{
    // This window is disabled while a work window is open, and then closing is refused.
    if (!isEnabled()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void frmPrinc::cmdSettingTX_Click()
{
    const int16_t p = PortaKey;
    // p <= 0 covers -1 (no key found); the stricter check runs again before every opening.
    if (p <= 0 || !CheckKeyTX(*KeyLink, p)) {
        MsgBox("No key connect", MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
        return;
    }
    setEnabled(false);
    auto *w = new frmSettingTX(services_);
    objSettingTX = w;
    connect(w, &frmSettingTX::Chiudi, this, &frmPrinc::objSettingTX_Chiudi);
    w->PortaComm(p);
    // Centred horizontally on the main window, its top edge 400 twips below the main window's.
    OpenWorkWindow(w, 0, 400, true);
}

void frmPrinc::objSettingTX_Chiudi()
{
    // Clearing the flag tells FinishOpening that the work window has already ended.
    workWindowOpen_ = false;
    setEnabled(true);
    tmrConn.start();
}

void frmPrinc::CmdMPI_Click()
{
    if (PortaMPI <= 0) {
        MsgBox("No MPI connect", MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
        return;
    }
    // The interface is not probed again.
    setEnabled(false);
    auto *w = new frmDatiPalm(services_);
    objDatiPalm = w;
    connect(w, &frmDatiPalm::Chiudi, this, &frmPrinc::objDatiPalm_Chiudi);
    w->PortaComm(PortaMPI);
    // At the main window's left and top.
    OpenWorkWindow(w, 0, 0, false);
}

void frmPrinc::objDatiPalm_Chiudi()
{
    objSettingTX_Chiudi(); // the same steps for both work windows
}

// Shows the window, places it in twips relative to this one and stops detection. Centred example:
// main left 1000 with widths 9990 and 6000 gives 1000 + (9990 − 6000) / 2 = 2995.
void frmPrinc::OpenWorkWindow(QWidget *w, double leftTwips, double topTwipsBelow, bool centre)
{
    workWindowOpen_ = true;
    w->show();
    const double mainLeft = PxToTwips(x());
    const double mainTop = PxToTwips(y());
    const float left = static_cast<float>(centre ? mainLeft + (PxToTwips(width()) - PxToTwips(w->width())) / 2
                                                 : mainLeft + leftTwips);
    const float top = static_cast<float>(mainTop + topTwipsBelow);
    w->move(TwipsToPx(left), TwipsToPx(top));
    // Stopped after show, which undoes a restart by a Chiudi that came during show; FinishOpening
    // then starts the timer again in that case.
    tmrConn.stop();
    FinishOpening();
}

void frmPrinc::FinishOpening()
{
    // Chiudi already came (the window ended while it was being shown): nothing will come again.
    if (!workWindowOpen_) {
        setEnabled(true);
        tmrConn.start();
    }
}
