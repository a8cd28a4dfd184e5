/*
 * Sends every message box through one replaceable object, which shows a modal Qt box unless
 * SetMessageBoxes installed another. MsgBox fills in the program title when none is given.
 */
#include "controls/MessageBoxes.h"

#include <QMessageBox>

namespace {

class QtMessageBoxes : public IMessageBoxes {
public:
    MsgResult Show(QWidget *parent, const QString &text, MsgButtons buttons, MsgIcon icon,
                   const QString &title) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(title);
        box.setText(text);
        switch (icon) {
        case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
        case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
        }
        // Yes/No boxes default to Yes; every other button set shows a single OK.
        if (buttons == MsgButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int r = box.exec();
        // Any outcome other than Yes, such as closing the box, maps to No; OK boxes always answer
        // OK.
        if (buttons == MsgButtons::YesNo)
            return r == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
        return MsgResult::OK;
    }
};

QtMessageBoxes g_qtBoxes;
IMessageBoxes *g_boxes = &g_qtBoxes;

} // namespace

QString AppTitle()
{
    return QStringLiteral("VIDIVAZUVA");
}

IMessageBoxes &MessageBoxes()
{
    return *g_boxes;
}

void SetMessageBoxes(IMessageBoxes *boxes)
{
    // Passing nullptr restores the built-in boxes, so g_boxes is never null.
    g_boxes = boxes ? boxes : &g_qtBoxes;
}

MsgResult MsgBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title, QWidget *parent)
{
    return MessageBoxes().Show(parent, text, buttons, icon, title.isEmpty() ? AppTitle() : title);
}
