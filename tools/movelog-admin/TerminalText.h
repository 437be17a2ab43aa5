#pragma once

#include <QString>

// Values the site tool prints come from the databases, where anyone who
// could write them may have put control characters: printed raw, a carriage
// return hides what came before it on the line and an escape sequence
// drives the terminal. So they print escaped, and the same escapes given on
// the command line name the stored value.
namespace TerminalText {

// `text` with every C0 and C1 control character and DEL escaped (\t, \n,
// \r, else \xHH) and each backslash doubled.
QString escaped(const QString &text);

// A message of several lines, each escaped: line feeds stay.
QString escapedLines(const QString &text);

// The value an escaped text stands for: the inverse of escaped(). A
// backslash that starts no escape stands for itself.
QString unescaped(const QString &text);

} // namespace TerminalText
