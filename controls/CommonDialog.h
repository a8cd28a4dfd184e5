#pragma once

// The save-file common dialog: the caller sets CancelError, Filter and FileName, calls
// ShowSave(), and reads the chosen path from FileName (the empty text when the user cancelled
// and CancelError is False). The dialog asks nothing about an existing file and adds no
// extension: what to do with an existing file is the caller's business.
//
// Filter is written as pairs of description and pattern separated by "|", e.g.
// "File csv (*.csv)|*.csv" or "Text (*.txt)|*.txt|All (*.*)|*.*".
//
// Every save-file dialog goes through a seam: production shows Qt's file dialog; tests install
// an answerer.

#include <QString>
#include <stdexcept>

class QWidget;

// Raised by ShowSave() when the user cancels and CancelError is True.
class CommonDialogCancel : public std::runtime_error {
public:
    CommonDialogCancel() : std::runtime_error("Cancel was selected.") {}
};

// The seam of the save-file dialog.
class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // Shows a save-file dialog; returns the chosen path, or the empty text when cancelled.
    // `filter` is in Qt's form ("File csv (*.csv)", several joined by ";;").
    virtual QString GetSaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                                    const QString &filter) = 0;
};

// The file dialogs in force (Qt's unless a test installed others).
IFileDialogs &FileDialogs();
// Installs `dialogs` (nullptr restores Qt's). The caller keeps ownership.
void SetFileDialogs(IFileDialogs *dialogs);

// A filter of description|pattern pairs in Qt's form: each pair gives "description (pattern)",
// or the description alone when it already names the pattern in brackets; the ";" between the
// patterns of a pair becomes a blank, and pairs are joined by ";;".
QString QtFileFilter(const QString &filter);

class CommonDialog {
public:
    bool CancelError = false;
    QString Filter;
    QString FileName;
    QString DialogTitle;

    // Shows the save-file dialog, starting at FileName; FileName then holds the chosen path, or
    // the empty text when the user cancelled (CommonDialogCancel when CancelError is True).
    void ShowSave(QWidget *parent = nullptr);
};
