#pragma once

// The code-memory window on a scripted memory programming interface and a fake clock: the rig
// holds the 1000 locations, answers "&RD" and "&MM" and records every write; the window is
// opened as the main window opens it, with its Chiudi counted.

#include "codemem/frmDatiPalm.h"
#include "platform/DataGrid.h"
#include "support/FakeClock.h"
#include "support/FakePortTable.h"
#include "support/ScriptedSerial.h"
#include "support/sim/MpiSimulator.h"

#include "platform/RecordsetModel.h"

#include <QByteArray>
#include <QHeaderView>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <set>

// The 8 bytes of a location holding `code` with the channel byte and the counter.
inline QByteArray Image(uint32_t code, uint8_t channels, uint16_t counter)
{
    return sim::MpiSimulator::Image(code, channels, counter);
}

// The interface behind a scripted port: 1000 locations, every read and store recorded by the rig
// (the port itself goes with the window).
struct Rig {
    FakeClock clock{36000.0};
    FakePortTable ports;
    Services services;
    QVector<QByteArray> memory = QVector<QByteArray>(1000, QByteArray(8, char(0xFF)));
    // Whether the n-th read of a location (n from 1) is answered; default: always.
    std::function<bool(int loc, int attempt)> answerRead;
    // Whether the n-th store (n from 1) is acknowledged; default: always.
    std::function<bool(int store)> answerStore;
    // Called for every write, after it has been recorded.
    std::function<void(const QByteArray &)> onWrite;
    std::set<int> existingPorts;
    QList<QByteArray> writes;
    QStringList opened;
    std::map<int, int> readAttempts;
    int storeCount = 0;

    Rig()
    {
        services.clock = &clock;
        services.ports = &ports;
        services.makeSerial = [this] {
            auto s = std::make_unique<ScriptedSerial>(clock);
            s->SetExistingPorts(existingPorts);
            s->SetResponder([this](const QByteArray &w) { return Respond(w); });
            return s;
        };
    }

    QList<ScriptedSerial::Chunk> Respond(const QByteArray &w)
    {
        writes << w;
        QList<ScriptedSerial::Chunk> reply;
        if (w.size() == 5 && w.startsWith("&RD")) {
            const int loc = (uint8_t(w[3]) * 256 + uint8_t(w[4])) / 8;
            const int attempt = ++readAttempts[loc];
            if (loc >= 1 && loc <= 1000 && (!answerRead || answerRead(loc, attempt)))
                reply << ScriptedSerial::Chunk{0.004, memory[loc - 1]};
        } else if (w.size() == 12 && w.startsWith("&MM")) {
            if (!answerStore || answerStore(++storeCount))
                reply << ScriptedSerial::Chunk{0.02, "OK----"};
        }
        if (onWrite)
            onWrite(w);
        return reply;
    }

    QList<QByteArray> Stores() const
    {
        QList<QByteArray> s;
        for (const QByteArray &w : writes)
            if (w.startsWith("&MM"))
                s << w;
        return s;
    }
    QList<int> ReadLocations() const
    {
        QList<int> r;
        for (const QByteArray &w : writes)
            if (w.startsWith("&RD"))
                r << (uint8_t(w[3]) * 256 + uint8_t(w[4])) / 8;
        return r;
    }
};

// The window as the main window opens it, with its Chiudi counted.
struct Window {
    QPointer<frmDatiPalm> w;
    int chiudi = 0;

    explicit Window(Rig &rig, int16_t port = 4)
    {
        w = new frmDatiPalm(rig.services);
        QObject::connect(w, &frmDatiPalm::Chiudi, [this] { ++chiudi; });
        w->PortaComm(port);
        w->show();
    }
    ~Window()
    {
        if (w)
            delete w.data();
    }
    bool ReadDone() { return QTest::qWaitFor([this] { return !w || w->ReadDone(); }, 20000) && w; }
    // The read done, the window active (so that the focus moves as the user moves it).
    bool Ready()
    {
        if (!ReadDone())
            return false;
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }
    bool Gone() { return QTest::qWaitFor([this] { return w.isNull(); }, 5000); }
};


// The user's mouse click on a cell of the grid (scrolled into view first).
inline void ClickCell(frmDatiPalm *w, int row, int column)
{
    const QModelIndex i = w->rsDati->index(row, column);
    w->dbgrdDati->scrollTo(i);
    QTest::mouseClick(w->dbgrdDati->viewport(), Qt::LeftButton, Qt::NoModifier, w->dbgrdDati->visualRect(i).center());
}

// The user's mouse click on a column header of the grid (with Shift: extends the selection).
inline void ClickHeader(frmDatiPalm *w, int column, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QHeaderView *h = w->dbgrdDati->horizontalHeader();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, p);
}

// A cell of the grid as it shows it.
inline QString Cell(frmDatiPalm *w, int row, int column)
{
    return w->rsDati->data(w->rsDati->index(row, column)).toString();
}
