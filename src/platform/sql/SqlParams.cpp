/*
 * Keeps a statement's parameters in a list looked up by name without regard to case, and rewrites
 * ":name" placeholders into positional "?" ones. parse gives the distinct names, which Rebuild
 * turns into the parameter list while keeping the values of names that stay. It also gives the
 * name of each placeholder, so a caller can bind values in order. Lookups scan the list and return
 * the first match.
 */
#include "platform/sql/SqlParams.h"

#include "platform/sql/EDatabaseError.h"

SqlParam *SqlParams::FindParam(const QString &name)
{
    for (SqlParam &p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

SqlParam &SqlParams::ParamByName(const QString &name)
{
    if (SqlParam *p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

// The const overload reuses the non-const one. The lookup changes nothing, so casting away const
// only lets both share one body.
const SqlParam &SqlParams::ParamByName(const QString &name) const
{
    return const_cast<SqlParams *>(this)->ParamByName(name);
}

SqlParam &SqlParams::Add(
    const QString &name, QMetaType::Type type, ParamDirection direction, int size)
{
    SqlParam p;
    p.name = name;
    p.type = type;
    p.direction = direction;
    p.size = size;
    m_params.append(p);
    // The reference points into m_params, and a later Add, Rebuild or Clear may invalidate it. A
    // duplicate name is not refused; lookups then find the first one.
    return m_params.last();
}

void SqlParams::Rebuild(const QStringList &names)
{
    QList<SqlParam> rebuilt;
    for (const QString &name : names) {
        // An old parameter keeps its value, type, size and direction but takes the new spelling of
        // the name, so :ID renamed to :id keeps its value.
        if (const SqlParam *old = FindParam(name)) {
            SqlParam kept = *old;
            kept.name = name;
            rebuilt.append(kept);
        } else {
            SqlParam fresh;
            fresh.name = name;
            rebuilt.append(fresh);
        }
    }
    m_params = rebuilt;
}

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

ParsedStatement ParsedStatement::parse(const QString &text)
{
    ParsedStatement result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // copyUntil copies text[i, end) unchanged and moves i to end. Quoted runs and comments go
    // through it, so no placeholder is read inside them.
    auto copyUntil = [&](qsizetype end) {
        result.sql += text.mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar closing = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (text.at(j) == closing) {
                    // A doubled closing quote, as in 'it''s', stays inside the quoted run. An
                    // unclosed quote runs to the end of the text, since qMin caps j + 1 at n.
                    if (j + 1 < n && text.at(j + 1) == closing) {
                        j += 2; // doubled quote inside
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyUntil(qMin(j + 1, n));
        } else if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            // A line comment is copied up to its newline but not including it; the loop then
            // copies the newline as a plain character.
            const qsizetype eol = text.indexOf(u'\n', i);
            copyUntil(eol < 0 ? n : eol);
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
            copyUntil(close < 0 ? n : close + 2);
        } else if (c == u':' && i + 1 < n && text.at(i + 1) == u':') {
            result.sql += u':';
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameChar(text.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(text.at(j)))
                ++j;
            const QString name = text.mid(i + 1, j - i - 1);
            result.sql += u'?';
            result.occurrences << name;
            // Names are deduplicated without regard to case: :Id and :ID give one name but two
            // occurrences.
            bool known = false;
            for (const QString &seen : std::as_const(result.names))
                known = known || seen.compare(name, Qt::CaseInsensitive) == 0;
            if (!known)
                result.names << name;
            i = j;
        } else {
            result.sql += c;
            ++i;
        }
    }
    return result;
}
