/*
 * A database error gives its description; any other exception gives its what() text, read as local
 * 8-bit.
 */
#include "controls/ErrorText.h"

#include "database/Dao.h"

QString ErrorText(const std::exception &e)
{
    if (const auto *dao = dynamic_cast<const DaoError *>(&e))
        return dao->Description();
    return QString::fromLocal8Bit(e.what());
}
