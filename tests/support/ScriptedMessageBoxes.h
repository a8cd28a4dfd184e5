#pragma once

#include "controls/MessageBoxes.h"

#include <QList>
#include <QString>
#include <functional>

// Answers message boxes by script and records every one that was shown.
class ScriptedMessageBoxes : public IMessageBoxes {
public:
    struct Shown {
        QString text;
        MsgButtons buttons;
        MsgIcon icon;
        QString title;
    };

    ScriptedMessageBoxes() { SetMessageBoxes(this); }
    ~ScriptedMessageBoxes() override { SetMessageBoxes(nullptr); }

    // Answers used in order for Yes/No boxes; when they run out, `defaultAnswer` is used.
    QList<MsgResult> answers;
    MsgResult defaultAnswer = MsgResult::Yes;
    // Called while a box is "open", e.g. to look at windows at that moment.
    std::function<void(const Shown &)> onShow;

    QList<Shown> shown;

    MsgResult Show(QWidget *, const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) override
    {
        Shown s{text, buttons, icon, title};
        shown << s;
        if (onShow)
            onShow(s);
        if (buttons == MsgButtons::OK)
            return MsgResult::OK;
        if (!answers.isEmpty())
            return answers.takeFirst();
        return defaultAnswer;
    }

    QStringList texts() const
    {
        QStringList t;
        for (const auto &s : shown)
            t << s.text;
        return t;
    }
};
