#pragma once

// The program's data folder in a temporary folder: PathDati points to it while the object lives
// and is restored afterwards. With `withTemplate` it holds a Dati.qvx.

#include "modules/Module1.h"
#include "support/CodeDbFixture.h"

class ProgramDataFolder : public TempDataFolder {
public:
    explicit ProgramDataFolder(bool withTemplate = true) : TempDataFolder(withTemplate), oldPathDati_(PathDati)
    {
        PathDati = Path();
    }
    ~ProgramDataFolder() { PathDati = oldPathDati_; }

private:
    QString oldPathDati_;
};
