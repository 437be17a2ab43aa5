#include "platform/sql/SqlDialect.h"

#include <QStringList>

namespace {

// Splits at dots outside [...] and "..." quoting.
QStringList splitDotted(const QString &name)
{
    QStringList parts;
    QString current;
    QChar closing;
    for (const QChar c : name) {
        if (!closing.isNull()) {
            current += c;
            if (c == closing)
                closing = QChar();
            continue;
        }
        if (c == u'.') {
            parts << current;
            current.clear();
            continue;
        }
        if (c == u'[')
            closing = u']';
        else if (c == u'"')
            closing = u'"';
        current += c;
    }
    parts << current;
    return parts;
}

} // namespace

QString quoteSqlName(SqlDialect dialect, const QString &name)
{
    QStringList parts;
    for (const QString &part : splitDotted(name)) {
        QString p = part.trimmed();
        // Already quoted parts stay as they are.
        if ((p.startsWith(u'[') && p.endsWith(u']'))
            || (p.startsWith(u'"') && p.endsWith(u'"') && p.size() > 1)) {
            p = p.mid(1, p.size() - 2);
            p.replace(QStringLiteral("]]"), QStringLiteral("]"));
            p.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
        if (dialect == SqlDialect::SqlServer)
            parts << u'[' + QString(p).replace(u']', QStringLiteral("]]")) + u']';
        else
            parts << u'"' + QString(p).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    return parts.join(u'.');
}

namespace SqlDateTime {

QString toText(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    const QTime t = value.time();
    return value.toString(t.msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                   : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime fromText(const QString &text)
{
    // Read by position: the format parser of QDateTime costs more than the
    // rest of a row, and grids read millions of these.
    const QString t = text.trimmed();
    const auto number = [&t](qsizetype pos, qsizetype length, int &out) {
        if (pos + length > t.size())
            return false;
        int value = 0;
        for (qsizetype i = pos; i < pos + length; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        out = value;
        return true;
    };
    const auto is = [&t](qsizetype pos, char16_t c) { return pos < t.size() && t[pos] == c; };

    int year = 0, month = 0, day = 0;
    if (!number(0, 4, year) || !is(4, u'-') || !number(5, 2, month) || !is(7, u'-')
        || !number(8, 2, day))
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    if (t.size() == 10)
        return QDateTime(date, QTime(0, 0));

    int hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!(is(10, u' ') || is(10, u'T')) || !number(11, 2, hour) || !is(13, u':')
        || !number(14, 2, minute))
        return {};
    qsizetype end = 16;
    if (is(16, u':')) {
        if (!number(17, 2, second))
            return {};
        end = 19;
        if (is(19, u'.')) {
            const qsizetype digits = t.size() - 20;
            if (digits < 1 || digits > 3 || !number(20, digits, millisecond))
                return {};
            for (qsizetype i = digits; i < 3; ++i)
                millisecond *= 10;
            end = t.size();
        }
    }
    if (end != t.size())
        return {};
    const QTime time(hour, minute, second, millisecond);
    return time.isValid() ? QDateTime(date, time) : QDateTime();
}

} // namespace SqlDateTime
