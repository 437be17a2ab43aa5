#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The 64 digits of a unique key, value 0 for '0' up to 63 for '|'.
inline constexpr char UniqueKeyAlphabet[]
    = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|";

inline constexpr int UniqueKeyLength = 22;

// The 22-character key spelled by a GUID's 32 hexadecimal digits: the
// 128-bit number in base 64, most significant digit first. Anything but
// exactly 32 hexadecimal digits (either case) gives no key.
std::optional<QString> UniqueKeyFromHexDigits(QStringView hexDigits);

// The key of a GUID in its text form; braces and dashes are skipped.
QString UniqueKeyFromGuidText(QStringView guidText);

// A fresh key from a new GUID. Cannot fail.
QString NewUniqueKey();
