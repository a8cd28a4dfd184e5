#include "controls/ButtonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Push buttons and picture buttons; check boxes and the like are no command buttons.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))
            || !button->hasFocus() || !button->isEnabled())
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!enter)
            return false;
        // One press per key stroke, as Space: a held key does not repeat it.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void InstallButtonKeys()
{
    static QPointer<ButtonKeys> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new ButtonKeys(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
