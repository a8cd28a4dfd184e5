/*
 * Reports the OS major version and the shared application-data folder, using system values on
 * Windows and fixed or Qt fallbacks elsewhere.
 */
#include "controls/SysInfo.h"

#include <QOperatingSystemVersion>
#include <QStandardPaths>

int OsMajorVersion()
{
#ifdef Q_OS_WIN
    return QOperatingSystemVersion::current().majorVersion();
#else
    return 10;
#endif
}

QString CommonAppDataFolder()
{
#ifdef Q_OS_WIN
    const QString pd = qEnvironmentVariable("ProgramData");
    if (!pd.isEmpty())
        return pd;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
