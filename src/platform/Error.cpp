/*
 * Answers whether a database error is a busy or locked one, and gives any exception's text for the
 * user.
 */
#include "platform/Error.h"

#include <sqlite3.h>

bool DatabaseError::isBusy() const noexcept
{
    // The low eight bits of an extended result code are its primary code.
    const int primary = m_code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

QString errorMessage(const std::exception &e)
{
    if (const auto *z = dynamic_cast<const ZelmarError *>(&e))
        return z->message();
    return QString::fromLocal8Bit(e.what());
}
