#pragma once

#include "controls/CommonDialog.h"

#include <QList>
#include <QString>
#include <functional>

// Answers save-file dialogs by script and records every one that was shown.
class ScriptedFileDialogs : public IFileDialogs {
public:
    struct Shown {
        QString title;
        QString fileName;
        QString filter;
    };

    ScriptedFileDialogs() { SetFileDialogs(this); }
    ~ScriptedFileDialogs() override { SetFileDialogs(nullptr); }

    // The path that the user chooses; the empty text: the user cancels.
    QString answer;
    QList<Shown> shown;

    QString GetSaveFileName(QWidget *, const QString &title, const QString &fileName, const QString &filter) override
    {
        shown << Shown{title, fileName, filter};
        return answer;
    }
};
