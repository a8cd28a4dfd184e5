#pragma once

#include <QString>

// The major version of the operating system, -1 when it cannot be told. On Windows this is the
// system's own major version; other systems count as current (10).
int OsMajorVersion();

// The common application-data folder: on Windows the shared program-data folder; elsewhere the
// nearest place a normal user can write that Qt names for shared application data
// (~/.local/share on Linux).
QString CommonAppDataFolder();
