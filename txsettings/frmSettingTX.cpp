/*
 * A window that reads and changes a transmitter's settings through a serial key. The constructor
 * builds controls placed in twips. The first show starts a 100 ms single-shot timer, whose handler
 * opens the port set by PortaComm, switches the key on, reads the channel count and loads the
 * model picture for that count. It then fills the channel, time, buzzer and LED controls.
 * Double-clicks on the picture's channel buttons, found from the last pointer position, and clicks
 * on the small pictures and LEDs change those controls. OK writes back only settings that are
 * known, and OK, Cancel, closing and destruction each lead to Form_Unload running once.
 */
#include "txsettings/frmSettingTX.h"

#include "controls/ErrorText.h"
#include "controls/LedControl.h"
#include "controls/MessageBoxes.h"
#include "controls/PictureBox.h"
#include "controls/Twips.h"
#include "modules/Module1.h"
#include "serial/Clock.h"
#include "serial/SerialControl.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kClientWidthTwips = 6885;
constexpr int kClientHeightTwips = 5940;
// Colour values given to the LED controls; cmdOK compares against the lit values to decide what to
// write.
constexpr int kLedBluLit = 4;
constexpr int kLedOrangeLit = 5;
constexpr int kLedUnlit = 1;

// A pointer position in twips as a 16-bit integer, halves to even. Positions beyond the 16-bit
// range (the pointer captured far outside the window) are held at the range's ends, which lie
// outside every hot spot.
int16_t ToInt16(float v)
{
    const double r = RoundHalfEven(v);
    // The negated test also catches NaN, which ends up at -32768, outside every hot spot.
    if (!(r >= -32768.0))
        return -32768;
    if (r > 32767.0)
        return 32767;
    return static_cast<int16_t>(r);
}

// Bounds are inclusive on both axes, in the order x1, x2, y1, y2, not as a position and size.
struct TwipsRect {
    int x1, x2, y1, y2;
    bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// The channel buttons of the model pictures, per channel count, channel 1 first.
const TwipsRect kHotSpots1[] = {{465, 2040, 930, 1680}};
// These match the pixel rectangles of the picture tool times 15 twips per pixel; for example, 435
// and 1020 twips are pixels 29 and 68.
const TwipsRect kHotSpots2[] = {{435, 1020, 930, 1680}, {1500, 2055, 930, 1680}};
const TwipsRect kHotSpots3[] = {{435, 1020, 930, 1680}, {1500, 2055, 930, 1680}, {465, 2040, 2145, 2625}};
const TwipsRect kHotSpots4[] = {{435, 1020, 930, 1680}, {435, 1020, 2025, 2800},
                                {1500, 2055, 930, 1680}, {1500, 2055, 2025, 2800}};

// Returns a null pixmap when the file is missing or cannot be read; callers test isNull.
QPixmap LoadPicture(const QString &file)
{
    QPixmap p;
    if (QFileInfo::exists(file))
        p.load(file);
    return p;
}

} // namespace

// key_ is built on *KeyComm, so KeyComm must come before key_ in the class's member declarations;
// initialisation follows that order, not the order of this list.
frmSettingTX::frmSettingTX(Services &services, QWidget *parent)
    : QWidget(parent, Qt::Window),
      KeyComm(services.makeSerial()),
      key_(*KeyComm, services.clock ? *services.clock : DefaultClock(), services.book.get())
{
    // Closing destroys the window; by then closeEvent has set unloaded_, so the destructor does
    // not unload a second time.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Setting TX"));
    setFixedSize(TwipsToPx(kClientWidthTwips), TwipsToPx(kClientHeightTwips));
    // Move events arrive without a button held, which keeps MouseX and MouseY current for
    // Form_DblClick.
    setMouseTracking(true);

    tmrLoad = new QTimer(this);
    tmrLoad->setObjectName(QStringLiteral("tmrLoad"));
    tmrLoad->setSingleShot(true);
    connect(tmrLoad, &QTimer::timeout, this, &frmSettingTX::tmrLoad_Timer);

    static const char *const kChannelCaptions[4] = {"CH A:", "CH B:", "CH C:", "CH D:"};
    for (int i = 0; i < 4; ++i) {
        LabelCH[i] = new QLabel(QString::fromLatin1(kChannelCaptions[i]), this);
        LabelCH[i]->setObjectName(QStringLiteral("LabelCH%1").arg(i));
        LabelCH[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        PlaceTwips(LabelCH[i], 3360, 240 + 600 * i + 30, 855, 255);
        // The channel rows stay hidden until tmrLoad_Timer knows how many channels exist.
        LabelCH[i]->hide();

        cmbA[i] = new QComboBox(this);
        cmbA[i]->setObjectName(QStringLiteral("cmbA%1").arg(i));
        // Entry i stands for transmitter mode i + 1; the read and the write both apply that
        // offset.
        cmbA[i]->addItems({QStringLiteral("Normal"), QStringLiteral("3 sec."), QStringLiteral("OFF")});
        // No selection means "not read"; cmdOK skips any list still in this state.
        cmbA[i]->setCurrentIndex(-1);
        PlaceTwips(cmbA[i], 4320, 240 + 600 * i, 1935, 315);
        cmbA[i]->hide();
    }

    pctTime = new PictureBox(this);
    pctTime->setObjectName(QStringLiteral("pctTime"));
    // A missing picture leaves the box empty, with no message.
    pctTime->setPixmap(LoadPicture(TimePictureFile()));
    PlaceTwips(pctTime, 3120, 2700, 960, 960);
    connect(pctTime, &PictureBox::DblClick, this, &frmSettingTX::pctTime_DblClick);

    cmbTempo = new QComboBox(this);
    cmbTempo->setObjectName(QStringLiteral("cmbTempo"));
    cmbTempo->addItems({QStringLiteral("1 sec."), QStringLiteral("3 sec."), QStringLiteral("8 sec."),
                        QStringLiteral("15 sec.")});
    cmbTempo->setCurrentIndex(-1);
    PlaceTwips(cmbTempo, 4320, 3030, 1935, 315);

    pctBuzzer = new PictureBox(this);
    pctBuzzer->setObjectName(QStringLiteral("pctBuzzer"));
    pctBuzzer->setPixmap(LoadPicture(BuzzerPictureFile()));
    PlaceTwips(pctBuzzer, 3150, 3840, 900, 870);
    connect(pctBuzzer, &PictureBox::Click, this, &frmSettingTX::pctBuzzer_Click);

    cmbBuzzer = new QComboBox(this);
    cmbBuzzer->setObjectName(QStringLiteral("cmbBuzzer"));
    cmbBuzzer->addItems({QStringLiteral("ON"), QStringLiteral("OFF")});
    cmbBuzzer->setCurrentIndex(-1);
    PlaceTwips(cmbBuzzer, 4320, 4110, 1935, 315);

    LedBlu = new LedMedio(this);
    LedBlu->setObjectName(QStringLiteral("LedBlu"));
    LedBlu->setColore(kLedBluLit);
    PlaceTwips(LedBlu, 3330, 4920, 300, 300);
    connect(LedBlu, &LedMedio::Click, this, &frmSettingTX::LedBlu_Click);
    Label1 = new QLabel(QStringLiteral("Blue"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    PlaceTwips(Label1, 3720, 4950, 735, 255);

    LedOrange = new LedMedio(this);
    LedOrange->setObjectName(QStringLiteral("LedOrange"));
    LedOrange->setColore(kLedOrangeLit);
    PlaceTwips(LedOrange, 4680, 4920, 300, 300);
    connect(LedOrange, &LedMedio::Click, this, &frmSettingTX::LedOrange_Click);
    Label2 = new QLabel(QStringLiteral("Orange"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    PlaceTwips(Label2, 5070, 4950, 900, 255);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    PlaceTwips(Text1, 120, 5520, 1200, 285);
    Text1->hide();
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    PlaceTwips(Text2, 1440, 5520, 1200, 285);
    Text2->hide();

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    PlaceTwips(cmdOK, 3120, 5400, 1335, 375);
    connect(cmdOK, &QPushButton::clicked, this, &frmSettingTX::cmdOK_Click);
    cmdCancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    PlaceTwips(cmdCancel, 4920, 5400, 1335, 375);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSettingTX::cmdCancel_Click);

    // The design picture is painted until tmrLoad_Timer replaces it with the model's picture.
    picture_ = LoadPicture(DesignPictureFile());
}

frmSettingTX::~frmSettingTX()
{
    // A window destroyed without being closed still switches the key off and tells its owner.
    if (!unloaded_) {
        unloaded_ = true;
        Form_Unload();
    }
}

// Must be called before the first show, since the timer handler opens this port.
void frmSettingTX::PortaComm(int16_t PortaTmp)
{
    Porta = PortaTmp;
}

QString frmSettingTX::PictureFile(int numCH)
{
    return PathDati + QStringLiteral("/Foto/Tunor%1chrome.gif").arg(numCH);
}

QString frmSettingTX::DesignPictureFile()
{
    return PathDati + QStringLiteral("/Foto/Design.gif");
}

QString frmSettingTX::TimePictureFile()
{
    return PathDati + QStringLiteral("/Foto/Time.gif");
}

QString frmSettingTX::BuzzerPictureFile()
{
    return PathDati + QStringLiteral("/Foto/Buzzer.gif");
}

int frmSettingTX::HotSpotChannel(int numCH, int x, int y)
{
    const TwipsRect *spots = nullptr;
    switch (numCH) {
    case 1: spots = kHotSpots1; break;
    case 2: spots = kHotSpots2; break;
    case 3: spots = kHotSpots3; break;
    case 4: spots = kHotSpots4; break;
    default: return 0;
    }
    for (int k = 0; k < numCH; ++k) {
        if (spots[k].contains(x, y))
            return k + 1;
    }
    return 0;
}

void frmSettingTX::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The guard makes a hide and a later show skip the load.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
}

void frmSettingTX::Form_Load()
{
    // The serial work runs from the event loop 100 ms after the first show, not inside showEvent.
    tmrLoad->setInterval(100);
    tmrLoad->start();
}

void frmSettingTX::Unload()
{
    close();
}

void frmSettingTX::ReportPortProblem(const QString &detail)
{
    MsgBox(QStringLiteral("No key connect") + QStringLiteral("\n\n") + detail, MsgButtons::OK,
           MsgIcon::Exclamation, QString(), this);
}

void frmSettingTX::tmrLoad_Timer()
{
    tmrLoad->stop();
    try {
        KeyComm->SetCommPort(Porta);
        KeyComm->SetSettings(QStringLiteral("19200,N,8,1"));
        KeyComm->SetPortOpen(true);

        // The key is switched on and sent InviaP, with a pause after each step, before anything is
        // read.
        key_.KeyOn();
        key_.Pausa(100);
        key_.InviaP();
        key_.Pausa(100);

        NumCH = key_.LeggiNumCH();
        // The value -1 is taken as "no transmitter answered"; the window closes.
        if (NumCH == -1) {
            MsgBox(QStringLiteral("No TX connect"), MsgButtons::OK, MsgIcon::Information, QString(), this);
            Unload();
            return;
        }

        const QString file = PictureFile(NumCH);
        const QPixmap model = LoadPicture(file);
        if (model.isNull()) {
            MsgBox(QStringLiteral("The picture of the transmitter cannot be loaded:\n")
                       + QDir::toNativeSeparators(file),
                   MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            Unload();
            return;
        }
        picture_ = model;
        update();

        for (int16_t i = 1; i <= NumCH; ++i) {
            cmbA[i - 1]->show();
            const int16_t mode = key_.LeggiModoCH(i);
            // Modes 1 to 3 select entries 0 to 2; a mode of 0 or below leaves the list without a
            // selection, so OK will not write it.
            cmbA[i - 1]->setCurrentIndex(mode >= 1 ? mode - 1 : -1);
            LabelCH[i - 1]->show();
        }
        // The read value is used as the index directly; -1 clears the selection, so cmdOK skips
        // it.
        cmbTempo->setCurrentIndex(key_.LeggiTempo());
        cmbBuzzer->setCurrentIndex(key_.LeggiBuzzer());
        const int16_t blu = key_.LeggiLed(1);
        LedBlu->setColore(blu == 1 ? kLedBluLit : kLedUnlit);
        // Index 1 is blue and 0 is orange, the same numbers passed to LeggiLed and ScriviLed. An
        // LED that read -1 stays unknown until it is clicked.
        ledKnown_[1] = blu != -1;
        const int16_t orange = key_.LeggiLed(0);
        LedOrange->setColore(orange == 1 ? kLedOrangeLit : kLedUnlit);
        ledKnown_[0] = orange != -1;
    } catch (const SerialError &e) {
        // The port cannot be opened, or it failed while in use.
        ReportPortProblem(QStringLiteral("COM%1: %2").arg(Porta).arg(ErrorText(e)));
        // A port error during loading closes the window after the message.
        Unload();
    }
}

void frmSettingTX::cmdOK_Click()
{
    // A setting that could not be read and that the user has not set since (a list still
    // without selection, an LED neither read nor clicked) is left as the transmitter has it:
    // writing it would put a value there that nobody chose.
    bool ok = true;
    try {
        // Writes go in a fixed order: channels, time, buzzer, orange, blue. The first failure
        // stops the rest and gives one message, and the window closes either way.
        for (int16_t i = 1; i <= NumCH && ok; ++i) {
            if (cmbA[i - 1]->currentIndex() >= 0)
                ok = key_.ScriviModoCH(i, static_cast<uint8_t>(cmbA[i - 1]->currentIndex() + 1));
        }
        if (ok && cmbTempo->currentIndex() >= 0)
            ok = key_.ScriviTempo(cmbTempo->currentIndex());
        if (ok && cmbBuzzer->currentIndex() >= 0)
            ok = key_.ScriviBuzzer(cmbBuzzer->currentIndex());
        if (ok && ledKnown_[0])
            ok = key_.ScriviLed(0, LedOrange->colore() == kLedOrangeLit);
        if (ok && ledKnown_[1])
            ok = key_.ScriviLed(1, LedBlu->colore() == kLedBluLit);
    } catch (const SerialError &) {
        ok = false; // a port that failed while saving is a failed save
    }
    if (!ok)
        MsgBox(QStringLiteral("Problem with saving settings"), MsgButtons::OK, MsgIcon::Critical, QString(), this);
    Unload();
}

void frmSettingTX::cmdCancel_Click()
{
    Unload();
}

void frmSettingTX::closeEvent(QCloseEvent *e)
{
    // The unload is never refused, whatever the way out.
    if (!unloaded_) {
        unloaded_ = true;
        Form_Unload();
    }
    e->accept();
}

void frmSettingTX::Form_Unload()
{
    tmrLoad->stop();
    // KeyOff is sent only while the port is open; a port that never opened is left alone.
    if (KeyComm->PortOpen()) {
        try {
            key_.KeyOff();
        } catch (const SerialError &) {
            // The port failed; there is nothing left to switch off.
        }
    }
    // Chiudi is emitted while the port is still open; the port closes right after.
    emit Chiudi();
    // The serial control goes with the window: the port is free from here on.
    try {
        // Errors on closing are ignored, so the unload always finishes.
        KeyComm->SetPortOpen(false);
    } catch (const SerialError &) {
    }
}

void frmSettingTX::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The picture is drawn at the top-left, under the child controls.
    if (!picture_.isNull())
        p.drawPixmap(0, 0, picture_);
}

void frmSettingTX::mouseMoveEvent(QMouseEvent *e)
{
    // Only moves over the window's own background count, not over its controls.
    if (childAt(e->position().toPoint()))
        return;
    // Positions are converted to twips, the unit of the hot-spot tables.
    Form_MouseMove(static_cast<float>(PxToTwips(e->position().x())),
                   static_cast<float>(PxToTwips(e->position().y())));
}

void frmSettingTX::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || childAt(e->position().toPoint()))
        return;
    Form_DblClick();
}

void frmSettingTX::Form_MouseMove(float X, float Y)
{
    MouseX = ToInt16(X);
    MouseY = ToInt16(Y);
    // The hidden fields hold the raw twips values before rounding.
    Text1->setText(QString::number(X));
    Text2->setText(QString::number(Y));
}

void frmSettingTX::Form_DblClick()
{
    // The hit test uses the last tracked move position, not the double-click's own position.
    const int k = HotSpotChannel(NumCH, MouseX, MouseY);
    if (k == 0)
        return;
    QComboBox *cmb = cmbA[k - 1];
    // Cycles entries 0, 1, 2 and back to 0; a list with no selection (-1) goes to 0.
    cmb->setCurrentIndex(cmb->currentIndex() < 2 ? cmb->currentIndex() + 1 : 0);
}

void frmSettingTX::LedBlu_Click()
{
    LedBlu->setColore(LedBlu->colore() == kLedBluLit ? kLedUnlit : kLedBluLit);
    // Once clicked, the LED counts as known, so OK writes it even if it could not be read.
    ledKnown_[1] = true;
}

void frmSettingTX::LedOrange_Click()
{
    LedOrange->setColore(LedOrange->colore() == kLedOrangeLit ? kLedUnlit : kLedOrangeLit);
    ledKnown_[0] = true;
}

void frmSettingTX::pctBuzzer_Click()
{
    // Toggles between ON and OFF; from no selection it goes to ON.
    cmbBuzzer->setCurrentIndex(cmbBuzzer->currentIndex() == 0 ? 1 : 0);
}

void frmSettingTX::pctTime_DblClick()
{
    // Steps through the first three entries; from entry 2 or 3 it goes back to 0.
    cmbTempo->setCurrentIndex(cmbTempo->currentIndex() < 2 ? cmbTempo->currentIndex() + 1 : 0);
}
