#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program: carries the message the user sees.
class ZelmarError : public std::runtime_error
{
public:
    explicit ZelmarError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// An error reported by the database engine; code is the engine's result code.
class DatabaseError : public ZelmarError
{
public:
    DatabaseError(const QString &message, int code) : ZelmarError(message), m_code(code) {}

    int code() const noexcept { return m_code; }
    bool isBusy() const noexcept;

private:
    int m_code;
};

// The user-facing text of any exception that reached a handler boundary.
QString errorMessage(const std::exception &e);
