/*
 * Routes every save-file request through one replaceable dialogs object, which is a Qt-backed one
 * unless SetFileDialogs installed another, and turns the program's description|pattern filters
 * into Qt's form. ShowSave converts Filter, asks the dialogs in force, writes the answer back into
 * FileName, and throws CommonDialogCancel on an empty answer only when CancelError is set.
 */
#include "controls/CommonDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace {

class QtFileDialogs : public IFileDialogs {
public:
    QString GetSaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                            const QString &filter) override
    {
        // No overwrite question here: the caller asks its own.
        return QFileDialog::getSaveFileName(parent, title, fileName, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
};

QtFileDialogs g_qtDialogs;
IFileDialogs *g_dialogs = &g_qtDialogs;

} // namespace

IFileDialogs &FileDialogs()
{
    return *g_dialogs;
}

void SetFileDialogs(IFileDialogs *dialogs)
{
    g_dialogs = dialogs ? dialogs : &g_qtDialogs;
}

QString QtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Walks the text two parts at a time, and a trailing description without a pattern is dropped.
    // For example, "Text (*.txt)|*.txt|All|*.*" gives "Text (*.txt);;All (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        // A pattern list such as "*.a;*.b" becomes "*.a *.b", the blank-separated form that Qt
        // filters take.
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
            out << description;
        else
            out << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

void CommonDialog::ShowSave(QWidget *parent)
{
    const QString chosen = FileDialogs().GetSaveFileName(parent, DialogTitle, FileName, QtFileFilter(Filter));
    FileName = chosen;
    if (chosen.isEmpty() && CancelError)
        throw CommonDialogCancel();
}
