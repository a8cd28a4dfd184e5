#pragma once

// The code-memory window on a scripted memory programming interface and a fake clock: the rig
// holds the interface (sim::MpiModel: the 1000 locations, the faults, the log of reads and
// stores) and records every write; CodeMemFixture opens the window on it as the main window opens
// it, with its Chiudi counted, in a data folder of its own.
// CodeMemSimRig: the window, opened the same way, against the same interface on a
// pseudo-terminal, in real time.

#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/DataGrid.h"
#include "modules/Module1.h"
#include "serial/Clock.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/CodeDbFixture.h"
#include "support/FakeClock.h"
#include "support/FakePortTable.h"
#include "support/ProgramDataFolder.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedSerial.h"
#include "support/frmDatiPalmTestAccess.h"
#include "support/sim/MpiModel.h"
#include "support/sim/MpiSimulator.h"

#include "controls/RecordsetModel.h"

#include <QByteArray>
#include <QFile>
#include <QHeaderView>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

// The 8 bytes of a location holding `code` with the channel byte and the counter.
inline QByteArray Image(uint32_t code, uint8_t channels, uint16_t counter)
{
    return sim::MpiModel::Image(code, channels, counter);
}

// The interface behind a scripted port (the port itself goes with the window).
struct Rig {
    FakeClock clock{36000.0};
    FakePortTable ports;
    Services services;
    // The interface: its locations, the faults it is to show (mpi.OverrideNext), and its log.
    sim::MpiModel mpi;
    // Its locations by index from 0: rig.memory[4] = Image(...) fills location 5.
    struct Memory {
        sim::MpiModel &mpi;
        struct Location {
            sim::MpiModel &mpi;
            int n;
            void operator=(const QByteArray &image) { mpi.SetLocation(n, image); }
        };
        Location operator[](int index) { return {mpi, index + 1}; }
    } memory{mpi};
    // Called for every write, after the interface has handled it.
    std::function<void(const QByteArray &)> onWrite;
    std::set<int> existingPorts;
    // Every write, in order.
    QList<QByteArray> writes;
    // The port of the window, once the window has made it.
    ScriptedSerial *serial = nullptr;

    Rig()
    {
        services.clock = &clock;
        services.ports = &ports;
        services.makeSerial = [this] {
            auto s = std::make_unique<ScriptedSerial>(clock);
            serial = s.get();
            s->SetExistingPorts(existingPorts);
            s->SetDevice(mpi);
            s->SetResponder([this](const QByteArray &w) {
                writes << w;
                if (onWrite)
                    onWrite(w);
                return QList<ScriptedSerial::Chunk>{};
            });
            return s;
        };
    }

    // Every store the interface received ("&MM" and its payload), and the location of every read.
    QList<QByteArray> Stores() const
    {
        QList<QByteArray> s;
        for (const sim::MpiStore &store : mpi.Stores())
            s << "&MM" + store.payload;
        return s;
    }
    QList<int> ReadLocations() const { return mpi.Reads(); }
    // Forgets the writes and the interface's log.
    void ClearLog()
    {
        writes.clear();
        mpi.ClearLog();
    }
};

// The user's mouse click on a cell of the grid (scrolled into view first).
inline void ClickCell(frmDatiPalm *w, int row, int column)
{
    const CodeMemControls c(w);
    const QModelIndex i = c.rsDati->index(row, column);
    c.dbgrdDati->scrollTo(i);
    QTest::mouseClick(c.dbgrdDati->viewport(), Qt::LeftButton, Qt::NoModifier, c.dbgrdDati->visualRect(i).center());
}

// The user's mouse click on a column header of the grid (with Shift: extends the selection).
inline void ClickHeader(frmDatiPalm *w, int column, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QHeaderView *h = CodeMemControls(w).dbgrdDati->horizontalHeader();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, p);
}

// A cell of the grid as it shows it.
inline QString Cell(frmDatiPalm *w, int row, int column)
{
    const RecordsetModel *rsDati = CodeMemControls(w).rsDati;
    return rsDati->data(rsDati->index(row, column)).toString();
}

// An edit as the user makes it by typing into a cell: the grid's Change (the text of the cell
// edited), then the row of location `loc` stored, changed and marked for the save, through rsCod,
// which stays at that row. False when no row holds that location.
inline bool EditLocation(frmDatiPalm *w, int loc, const QString &field, const QString &value)
{
    Recordset &rs = *frmDatiPalmTestAccess::Dati(w).rsCod;
    rs.FindFirst(QStringLiteral("LocMem=%1").arg(loc));
    if (rs.NoMatch())
        return false;
    emit CodeMemControls(w).dbgrdDati->Change();
    rs.Edit();
    rs.Fields(field) = value;
    rs.Fields("DaAggior") = true;
    rs.Update();
    return true;
}

// The code-memory window as the main window opens it: made on `services`, given the port, and
// shown (which loads it; its read starts at its first tick); each Chiudi it raises is counted in
// `chiudi`. The one way the tests open the window.
inline frmDatiPalm *OpenCodeMemWindow(Services &services, int &chiudi, int16_t port = 4)
{
    auto *w = new frmDatiPalm(services);
    QObject::connect(w, &frmDatiPalm::Chiudi, [&chiudi] { ++chiudi; });
    w->PortaComm(port);
    w->show();
    return w;
}

// The window on the rig in a data folder of its own (with the template unless told), its message
// boxes answered by the script. Fill rig.memory, then Show (and wait as the test needs) or Open.
struct CodeMemFixture {
    ProgramDataFolder dir;
    Rig rig;
    ScriptedMessageBoxes boxes;
    QPointer<frmDatiPalm> w;  // the window once shown; null once it has gone
    int chiudi = 0;

    explicit CodeMemFixture(bool withTemplate = true) : dir(withTemplate) {}
    CodeMemFixture(const CodeMemFixture &) = delete;
    CodeMemFixture &operator=(const CodeMemFixture &) = delete;
    ~CodeMemFixture() { delete w.data(); }

    // Opens the window (see OpenCodeMemWindow) on port 4 and returns it.
    frmDatiPalm *Show()
    {
        w = OpenCodeMemWindow(rig.services, chiudi);
        return w;
    }
    // Shows the window and waits for its read (and, when `active`, for the window to be active,
    // so that the focus moves as the user moves it).
    bool Open(bool active = true)
    {
        Show();
        return active ? Ready() : ReadDone();
    }
    // Waits until the read has loaded every location; false when the window went instead.
    bool ReadDone()
    {
        return QTest::qWaitFor([this] { return !w || frmDatiPalmTestAccess::ReadDone(w); }, 20000) && w;
    }
    // The read done, the window active.
    bool Ready()
    {
        if (!ReadDone())
            return false;
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }
    // Waits until the window has gone (closed and deleted).
    bool Gone() { return QTest::qWaitFor([this] { return w.isNull(); }, 5000); }
    // A key on the grid (with Ctrl unless told), the grid focused first.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        DataGrid *grid = CodeMemControls(w).dbgrdDati;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key(key), mods);
    }
    // The rows of the window's working copy, in location order.
    QList<CodeRow> Rows() const { return ReadCodici(frmDatiPalmTestAccess::Dati(w).FileName); }
};

// The code-memory window against the simulated interface on a pseudo-terminal, through the real
// serial control and port table and on the real clock: a data folder of its own holding the
// program's template, the interface as COM4 of a ports folder of its own, the message boxes
// answered by the script.
struct CodeMemSimRig {
    ProgramDataFolder data{false};
    QTemporaryDir portsDir;
    sim::MpiSimulator mpi;
    PortTable ports{portsDir.path()};
    Services services;
    ScriptedMessageBoxes boxes;
    int chiudi = 0; // Chiudi of the windows opened

    CodeMemSimRig()
    {
        ready_ = QFile::copy(QStringLiteral(PROGRAM_DIR "/Dati.qvx"), TemplatePath(PathDati)) && mpi.LinkAs(portsDir.filePath("COM4"));
        services.clock = &DefaultClock();
        services.ports = &ports;
        services.makeSerial = [this] { return MakeQtSerialControl(ports); };
    }
    // Whether the template and the interface's port are in place.
    bool Ready() const { return ready_; }
    // A window on COM4, opened as OpenCodeMemWindow opens it.
    frmDatiPalm *Open() { return OpenCodeMemWindow(services, chiudi); }

private:
    bool ready_ = false;
};
