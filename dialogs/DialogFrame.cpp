/*
 * Carries a code-editing dialog through its life. Place loads it on first use, and Form_Load opens
 * the working database and both recordsets under RunOrCancel. Every end (Cancel, OK, title-bar
 * close, load error, destruction) passes through RaiseChiudi and Form_Unload. state_ only moves
 * forward from NotLoaded to Loaded to Unloaded, and chiudiRaised_ lets Chiudi fire once per
 * dialog. A slot connected to Chiudi may release the dialog, so each path that raises it checks a
 * QPointer before touching members again.
 */
#include "dialogs/DialogFrame.h"

#include "codedb/CodeDatabase.h"
#include "controls/MessageBoxes.h"
#include "controls/Twips.h"
#include "numeric/NumericText.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

DialogFrame::DialogFrame(QWidget *parent, bool keyPreview)
    : QWidget(parent, Qt::Window | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , keyPreview_(keyPreview)
{
    // With this attribute, the close() in Unload or an accepted closeEvent releases the widget;
    // its destructor then finds the state Unloaded and does nothing more.
    setAttribute(Qt::WA_DeleteOnClose);
    // The design font of the dialogs: MS Sans Serif 8 pt, or the system's nearest sans serif.
    QFont design(QStringLiteral("MS Sans Serif"));
    design.setStyleHint(QFont::SansSerif);
    design.setPointSizeF(8.0);
    setFont(design);

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdAnnulla = new QPushButton(QStringLiteral("&ANNULLA"), this);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(design);
    font.setPointSizeF(9.75);
    lblMessage->setFont(font);
    QPalette pal = lblMessage->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    lblMessage->setPalette(pal);

    connect(cmdAnnulla, &QPushButton::clicked, this, [this] { cmdAnnulla_Click(); });
}

DialogFrame::~DialogFrame()
{
    // Released while still loaded (the owner or the program ended it): close without an event.
    if (state_ == State::Loaded)
        Form_Unload();
}

bool DialogFrame::Place(int leftPx, int topPx)
{
    if (state_ == State::NotLoaded) {
        QPointer<DialogFrame> self(this);
        // Form_Load may end in ErroreRunTime, whose Chiudi(0) slot or close can release this
        // dialog; the QPointer tells that case apart from a dialog that only ended.
        Form_Load();
        if (!self)
            return false;
    }
    // A failed load leaves the state Unloaded, so false comes back here as well.
    if (state_ != State::Loaded)
        return false;
    move(leftPx, topPx);
    return true;
}

void DialogFrame::Form_Load()
{
    // Set before the body so that an error inside it finds the dialog Loaded and takes the full
    // cancel path.
    state_ = State::Loaded;
    if (keyPreview_) {
        installEventFilter(this);
        // Only the children that exist at this point get the filter; widgets made later in
        // CaricaDialogo do not.
        for (QWidget *w : findChildren<QWidget *>())
            w->installEventFilter(this);
    }
    // The order matters: captions first, then the database and recordsets, and CaricaDialogo last
    // because it reads rsCod.
    RunOrCancel([this] {
        ApplicaLingua();
        dbCod = DBEngine::Instance().OpenDatabase(FileName_, false, false, ConnectDati());
        rsCod = dbCod->OpenRecordset(QLatin1String(SqlCodiciByLoc), dbOpenDynaset);
        rsRic = dbCod->OpenRecordset(QLatin1String(SqlCodiciByLoc), dbOpenSnapshot);
        CaricaDialogo();
    });
}

void DialogFrame::Form_Unload()
{
    // Set first, so that the close() after it in Unload finds closeEvent with nothing to raise or
    // unload again.
    state_ = State::Unloaded;
    // An exception skips the closings after it; it is only shown, and the unload still counts as
    // done.
    try {
        if (rsCod)
            rsCod->Close();
        if (rsRic)
            rsRic->Close();
        if (dbCod)
            dbCod->Close();
        ChiudiAltro();
    } catch (const std::exception &e) {
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, QString(), this);
    }
}

void DialogFrame::ErroreRunTime(const QString &description)
{
    // Cleared so that the close at the end of the cancel path is not refused.
    occupato_ = false;
    MsgBox(description, MsgButtons::OK, MsgIcon::None, QString(), this);
    cmdAnnulla_Click();
}

void DialogFrame::cmdAnnulla_Click()
{
    QPointer<DialogFrame> self(this);
    RaiseChiudi(0);
    if (self)
        Unload();
}

void DialogFrame::FineOK()
{
    QPointer<DialogFrame> self(this);
    RaiseChiudi(1);
    if (self)
        Unload();
}

void DialogFrame::RaiseChiudi(int16_t Modal)
{
    // Once OK has raised 1, a later close box or the destructor cannot also raise 0.
    if (chiudiRaised_)
        return;
    chiudiRaised_ = true;
    emit Chiudi(Modal);
}

void DialogFrame::Unload()
{
    if (state_ == State::Unloaded)
        return;
    occupato_ = false;
    Form_Unload();
    // The close that follows comes from the dialog's own code: closeEvent raises nothing for it.
    close();
}

void DialogFrame::closeEvent(QCloseEvent *event)
{
    // The OK action sets occupato_ while it lets events run; refusing the close keeps the
    // recordsets open under it.
    if (occupato_) {
        event->ignore();
        return;
    }
    if (state_ == State::Loaded) {
        // Closed by the user from the title bar (close box, window menu, Alt+F4): the owner is
        // told 0, and the close goes on.
        QPointer<DialogFrame> self(this);
        RaiseChiudi(0);
        if (!self)
            return;
        Form_Unload();
    }
    event->accept();
}

void DialogFrame::Form_KeyPress(QKeyEvent *)
{
    lblMessage->setText(QString());
}

namespace {

// Keys that give a character: printable ones, Backspace and Enter among them; not Tab (moves
// the focus), Esc (the cancel button) or Delete.
bool IsCharacterKey(const QKeyEvent *k)
{
    if (k->text().isEmpty())
        return false;
    switch (k->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return false;
    default:
        return true;
    }
}

} // namespace

bool DialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (keyPreview_ && event->type() == QEvent::KeyPress && IsLoaded()) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Ctrl+Esc and Alt+Esc pass through; a plain Esc is consumed, so no control also receives
        // it.
        if (k->key() == Qt::Key_Escape && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            cmdAnnulla->click();
            return true;
        }
        if (IsCharacterKey(k))
            Form_KeyPress(k);
    }
    // Character keys are not consumed: once the message is emptied, the control still gets the
    // key.
    return QWidget::eventFilter(watched, event);
}

void DialogFrame::RifiutaInput(QLineEdit *box, const QString &text)
{
    lblMessage->setText(text);
    SelezionaTutto(box);
}

void DialogFrame::SelezionaTutto(QLineEdit *box)
{
    box->setFocus();
    box->setSelection(0, box->text().length());
}

void DialogFrame::FiltroCifre(QLineEdit *box)
{
    const QString t = box->text();
    if (t.isEmpty())
        return;
    const QChar last = t.at(t.length() - 1);
    // Only the last character is looked at: "12a" becomes "12", but "1a2" stays. Removing a
    // character raises textChanged again, which runs this filter on the shorter text.
    if (last < QLatin1Char('0') || last > QLatin1Char('9'))
        TogliUltimo(box);
}

double DialogFrame::ValDigitato(const QString &text)
{
    try {
        return Val(text);
    } catch (const std::overflow_error &) {
        // For example, "-1e999" gives minus infinity and "1e999" plus infinity; any other error of
        // Val still propagates.
        return text.trimmed().startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                            : std::numeric_limits<double>::infinity();
    }
}

void DialogFrame::TogliUltimo(QLineEdit *box)
{
    const QString t = box->text();
    box->setText(t.left(t.length() - 1));
    box->setCursorPosition(box->text().length());
}

QString DialogFrame::TestoNumero(double v)
{
    // The 1e15 bound keeps the value within qint64. For example, 12.0 gives "12", 0.5 gives "0.5"
    // and 1e16 gives "1e+16" through the 'g' branch.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

void DialogFrame::Allarga(QWidget *w, double maxWidth)
{
    const int needed = w->sizeHint().width();
    // A control that is already wide enough keeps its width; otherwise it grows to its size hint,
    // capped at maxWidth converted to pixels.
    if (needed > w->width())
        w->resize(std::min(needed, TwipsToPx(maxWidth)), w->height());
}
