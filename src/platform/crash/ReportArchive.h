#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A report packed as a ZIP whose entries are encrypted with AES-256 under
// a password.
namespace ReportArchive {

struct Entry {
    QString name;
    QByteArray content;
};

// Writes the entries to `path`, a file for the account alone (0600);
// raises Exception naming the path and the reason when it cannot.
void write(const QString &path, const QList<Entry> &entries, const QString &password);

// The entries of such a file, decrypted; raises Exception when the file is
// missing, damaged or the password is wrong.
QList<Entry> read(const QString &path, const QString &password);

} // namespace ReportArchive
