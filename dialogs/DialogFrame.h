#pragma once

// The frame shared by the three code-editing dialogs (add codes, delete a range, memorise one
// code). Each dialog is a modeless window made for one edit: the owner sets its write-only
// properties, places it (the first placement loads it: captions, then the working copy of the
// code database with two recordsets on table Codici), shows it and disables itself. The dialog
// edits the table itself, on those recordsets, through the rules of the code database (codedb/:
// CodeRows, AddCodes, DeleteRange, MemoriseCode), and tells the owner that it has ended through
// Chiudi(Modal), raised exactly once, before it unloads, while its database objects are still
// open:
//   Chiudi(1)  its OK action ran to its end and Codici may have changed;
//   Chiudi(0)  any other end: Cancel, Esc (delete and memorise dialogs), the close box, an error.
// Unloading closes what the load opened.

#include "controls/ErrorText.h"
#include "database/Dao.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <exception>

class QLabel;
class QLineEdit;
class QPushButton;
class QKeyEvent;

class DialogFrame : public QWidget {
    Q_OBJECT
public:
    ~DialogFrame() override;

    // Write-only property: the database file that the dialog opens (the owner's working copy).
    void FileName(const QString &v) { FileName_ = v; }

    // The owner's placement, in pixels of the screen. The first placement loads the dialog
    // (Form_Load) and then moves it. Returns false when the dialog ended during its load (the
    // error message was shown, Chiudi(0) raised and the dialog unloaded), or had ended before:
    // the owner then neither shows it nor disables itself.
    bool Place(int leftPx, int topPx);

signals:
    void Chiudi(int16_t Modal);

protected:
    // keyPreview: the dialog sees every key before its controls; its Form_KeyPress empties
    // lblMessage on each character key, and Esc presses cmdAnnulla (the window's cancel
    // button). Without it (the add dialog) Esc does nothing.
    DialogFrame(QWidget *parent, bool keyPreview);

    // From the load to the unload.
    bool IsLoaded() const { return state_ == State::Loaded; }

    // Controls that the three dialogs share (named after themselves).
    QLabel *lblMessage = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdAnnulla = nullptr;

    // Sets the captions from the message table; first step of the load.
    virtual void ApplicaLingua() = 0;
    // The dialog's own steps of the load, after the database and both recordsets are open:
    // maximum lengths of the numeric boxes and anything further.
    virtual void CaricaDialogo() = 0;
    // Closes what CaricaDialogo opened; runs after rsCod, rsRic and dbCod are closed, under the
    // same error handler (an error skips the closings after it).
    virtual void ChiudiAltro() {}

    // The cancel path: raises Chiudi(0), then unloads.
    void cmdAnnulla_Click();
    // The end of an OK action that ran to its end: raises Chiudi(1), then unloads.
    void FineOK();
    // Empties lblMessage (a character key anywhere in a dialog with key preview).
    void Form_KeyPress(QKeyEvent *key);

    // Raises Chiudi(Modal) unless it was already raised in this dialog's life.
    void RaiseChiudi(int16_t Modal);
    // Unloads the dialog from its own code: no event is raised; the objects are closed and the
    // window is closed and released.
    void Unload();

    // Runs `body` under the error handler of the load and of the OK actions: any run-time
    // error leaves the body at once for a message box with the error's description (no icon,
    // OK button, the program's title), then the cancel path: the dialog raises Chiudi(0) and
    // unloads. Nothing is undone, and the caller is not told.
    template <class F>
    void RunOrCancel(F &&body)
    {
        try {
            body();
        } catch (const std::exception &e) {
            ErroreRunTime(ErrorText(e));
        }
    }

    // A failed check of an OK action: the text in lblMessage, the focus in `box` with its whole
    // text selected.
    void RifiutaInput(QLineEdit *box, const QString &text);
    // The focus in `box` with its whole text selected.
    static void SelezionaTutto(QLineEdit *box);
    // The digit filter that begins the change handler of every numeric box: when the text is
    // not empty and its last character is not a digit, that character is removed and the caret
    // goes to the end. Setting the text raises the change handler again at once.
    static void FiltroCifre(QLineEdit *box);
    // The numeric value of a box's text as the dialogs read it, while the user types and in the
    // checks of OK alike: as Val, but a number too large for a double (a pasted 1e999 or
    // -1e999) counts as infinitely large, of its sign, instead of raising an overflow; so a box
    // that passed the checks while typing gets the message of its check on OK, never "Overflow".
    static double ValDigitato(const QString &text);
    // Removes the last character of the box's text and puts the caret at the end.
    static void TogliUltimo(QLineEdit *box);
    // A number as a message shows it: plain decimal, no blanks, a minus sign when negative.
    static QString TestoNumero(double v);
    // Widens a control whose caption does not fit its design width (fonts differ from system to
    // system), up to `maxWidth` twips; it never gets narrower.
    static void Allarga(QWidget *w, double maxWidth);

    // While an action runs (and lets window events run), a close from the title bar is refused.
    bool occupato_ = false;

    QString FileName_;
    DatabasePtr dbCod;
    RecordsetPtr rsCod;  // dynaset: every row of Codici in location order; searched and edited
    RecordsetPtr rsRic;  // snapshot of the same rows as they stood at load; look-ups only

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct DialogTestAccess; // the tests' way in (tests/support/DialogTestAccess.h)

    enum class State { NotLoaded, Loaded, Unloaded };

    void Form_Load();
    void Form_Unload();
    void ErroreRunTime(const QString &description);

    State state_ = State::NotLoaded;
    bool keyPreview_;
    bool chiudiRaised_ = false;
};
