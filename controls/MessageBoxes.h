#pragma once

#include <QString>

class QWidget;

enum class MsgIcon { None, Information, Exclamation, Critical, Question };
enum class MsgButtons { OK, YesNo };
enum class MsgResult { OK, Yes, No };

// The seam through which every message box of the program goes: production shows Qt's message
// boxes; tests install a scripted answerer and read what was asked.
class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    virtual MsgResult Show(QWidget *parent, const QString &text, MsgButtons buttons, MsgIcon icon,
                           const QString &title) = 0;
};

// The program's title, shown by message boxes that have no title of their own.
QString AppTitle();

// The message boxes in force (Qt's unless a test installed others).
IMessageBoxes &MessageBoxes();
// Installs `boxes` (nullptr restores Qt's). The caller keeps ownership.
void SetMessageBoxes(IMessageBoxes *boxes);

// Shows a message box through the seam, with the program's title unless one is given.
MsgResult MsgBox(const QString &text, MsgButtons buttons = MsgButtons::OK, MsgIcon icon = MsgIcon::None,
                 const QString &title = QString(), QWidget *parent = nullptr);
