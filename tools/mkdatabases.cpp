// Builds the program's database files in the program folder given as the argument:
//   Dati.qvx                   the template of the code database: table Codici, no rows
//   Archivi/Virtuali/Key.$$$   the virtual-code key file: table Codici (Codice, Stato) holding a
//                              pool of 500 available codes, 140000001 to 140000500
// Both are protected with the database password. Existing files are replaced.

#include "codedb/CodeDatabase.h"
#include "database/Dao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

constexpr int kFirstVirtual = 140000001;
constexpr int kVirtualCount = 500;

// The files must be complete on their own: no log may be left beside them.
void CheckAlone(const QString &path)
{
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            throw DaoError(daoErrEngine, QStringLiteral("'%1' was left beside the database").arg(path + suffix));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdatabases <program folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    try {
        QDir().mkpath(dir);
        const QString tmpl = dir + "/Dati.qvx";
        const QString key = dir + "/Archivi/Virtuali/Key.$$$";
        QList<int> pool;
        for (int i = 0; i < kVirtualCount; ++i)
            pool << kFirstVirtual + i;
        CreateCodeTemplate(tmpl);
        CreateKeyFile(key, pool);
        CheckAlone(tmpl);
        CheckAlone(key);
    } catch (const DaoError &e) {
        std::fprintf(stderr, "mkdatabases: %s\n", qPrintable(e.Description()));
        return 1;
    }
    return 0;
}
