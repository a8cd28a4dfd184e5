#pragma once

#include <QString>

class IPortTable;

// The data folder: the program's own folder, without a trailing separator. Written only by the
// main window's start-up; the windows that need data files (pictures, databases) append
// "/Dati.qvx" and the like. Tests set it to the built program folder.
extern QString PathDati;

// The serial ports present, as "1,3,7": the numbers n from 1 to 100 for which port n exists,
// increasing, comma-separated; empty when there is none.
QString ElencoCOM(const IPortTable &ports);

// True on a system whose major version is neither 4 nor 5 (every current system); false when
// the version cannot be told.
bool CheckVerWin();
// The same test on a given major version.
bool CheckVerWin(int majorVersion);
