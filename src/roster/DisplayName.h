#pragma once

#include <QString>

#include <string>
#include <string_view>

// Names are stored with a backslash before each apostrophe; users see a plain one.
inline constexpr const char *kStoredApostrophe = "\\'";
QString DisplayName(const QString &storedName);
// The same for UTF-8 bytes, into shown (reused to spare allocations).
void DisplayNameUtf8(std::string_view storedName, std::string &shown);
