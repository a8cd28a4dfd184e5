#pragma once

#include <QString>

#include <exception>

// The text that a message box shows for a run-time error: the description of a database engine
// error, the error's own message for any other.
QString ErrorText(const std::exception &e);
