#pragma once

// Stands for the code-memory window as the owner of a code-editing dialog: opens dialogs on a
// working copy in a temporary data folder and records every Chiudi event, with whether the
// dialog was still loaded and the table as the owner's own re-read saw it at that moment.

#include "dialogs/DialogFrame.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "support/CodeDbFixture.h"
#include "support/DialogTestAccess.h"
#include "support/ProgramDataFolder.h"
#include "support/ScriptedMessageBoxes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>

#include <memory>

class DialogOwner {
public:
    struct Event {
        int16_t modal;
        bool dialogLoaded;
        QList<CodeRow> table;  // read through a handle of the owner's own during the event
    };

    // The data folder (PathDati points to it) and the working copy in it.
    ProgramDataFolder folder{false};
    QString file = folder.File(QStringLiteral("Dati.$$$"));
    QList<Event> events;

    void MakeTable(const QList<CodeRow> &rows) { MakeCodeDatabase(file, rows); }
    QList<CodeRow> Table() const { return ReadCodici(file); }

    void Watch(DialogFrame *d)
    {
        QObject::connect(d, &DialogFrame::Chiudi, d, [this, d](int16_t modal) {
            QList<CodeRow> table;
            try {
                table = ReadCodici(file);
            } catch (const DaoError &) {
                // No table to read (a dialog that could not open it).
            }
            events << Event{modal, DialogTestAccess::IsLoaded(d), table};
        });
    }

    // New dialogs with the properties set in the owner's order (not yet placed).
    frmAddCod *NewAdd(int16_t maxCod = 1000, int16_t tipoMem = 2, int32_t idKey = 0, const QString &etichetta = QString(),
                      int32_t da = 0, int32_t a = 0)
    {
        auto *d = new frmAddCod;
        Watch(d);
        d->MaxCod(maxCod);
        d->TipoMem(tipoMem);
        d->FileName(file);
        d->IdKey(idKey);
        d->Etichetta(etichetta);
        d->CodVirtDa(da);
        d->CodVirtA(a);
        return d;
    }
    frmElimCod *NewElim(int16_t memType = 2)
    {
        auto *d = new frmElimCod;
        Watch(d);
        d->FileName(file);
        d->MemType(memType);
        return d;
    }
    frmMemCod *NewMem(int16_t locMem, int16_t tipoMem = 2)
    {
        auto *d = new frmMemCod;
        Watch(d);
        d->TipoMem(tipoMem);
        d->LocMem(locMem);
        d->FileName(file);
        return d;
    }

    QList<int> Modals() const
    {
        QList<int> m;
        for (const Event &e : events)
            m << e.modal;
        return m;
    }

    // Lets the deferred deletions run; true when the dialog has been released.
    template <class W>
    static bool Released(const QPointer<W> &d)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return d.isNull();
    }
};

// The owner's set-up of a test class of dialog D, inherited beside QObject: Begin in init() makes
// the message boxes scripted and a new owner, End in cleanup() releases the dialog last opened,
// then the owner, then the boxes.
template <class D>
class DialogFixture {
protected:
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<DialogOwner> owner;
    QList<CodeRow> before;  // the table as SetTable left it
    QPointer<D> dlg;        // the dialog last opened; null once it has gone

    void Begin()
    {
        boxes = std::make_unique<ScriptedMessageBoxes>();
        owner = std::make_unique<DialogOwner>();
    }
    void End()
    {
        delete dlg;
        owner.reset();
        boxes.reset();
    }
    // The owner's working copy made of `rows`, and kept as `before`.
    void SetTable(const QList<CodeRow> &rows)
    {
        owner->MakeTable(rows);
        before = owner->Table();
    }
    // Places the new dialog `d` at the top-left corner and shows it; null when its load failed.
    D *Show(D *d)
    {
        dlg = d;
        if (!dlg->Place(0, 0))
            return nullptr;
        dlg->show();
        return dlg;
    }
};
