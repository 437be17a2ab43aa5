#pragma once

#include <QString>
#include <QStringList>

class SqlBackend;

// The statement text a dataset builds for itself: names quoted by the
// backend, every value a "?" bound by the caller.
namespace SqlDataSetStatements {

// The names of a ";" or "," separated field list, blanks cut.
QStringList splitNames(const QString &text);

// "key1 = ? AND key2 = ?" with the names quoted.
QString whereKeys(const SqlBackend &backend, const QStringList &keys);

} // namespace SqlDataSetStatements
