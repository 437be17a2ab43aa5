#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Writes compact JSON text byte for byte as QJsonDocument::toJson(Compact)
// writes the same values: audit rows carry hashes over that text, so one
// byte written otherwise would make every stored row look altered. It writes
// straight into its buffer, without building Qt's JSON values first.
//
// An object's keys must come in QString's order (by UTF-16 code unit), the
// order QJsonObject keeps them in, each key once.
class CompactJson {
public:
    CompactJson &beginObject();
    CompactJson &endObject();
    CompactJson &beginArray();
    CompactJson &endArray();
    CompactJson &key(QStringView name);
    CompactJson &string(QStringView text);
    // A string given as valid UTF-8, written as string() writes the text
    // it encodes.
    CompactJson &utf8String(QByteArrayView text);
    CompactJson &null();
    CompactJson &integer(qint64 value);

    // The text so far, in UTF-8.
    const QByteArray &text() const { return m_text; }
    // Starts again, keeping the buffer.
    void clear();
    QString toString() const { return QString::fromUtf8(m_text); }

private:
    // A comma before the second and later members of an object or array.
    void separate();
    void open(char bracket);
    void close(char bracket);
    void quoted(QStringView text);

    QByteArray m_text;
    bool m_afterMember = false;
};
