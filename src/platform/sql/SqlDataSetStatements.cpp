#include "platform/sql/SqlDataSetStatements.h"

#include "platform/sql/SqlBackend.h"

#include <QRegularExpression>

namespace SqlDataSetStatements {

QStringList splitNames(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    QStringList names;
    for (QString name : text.split(separators)) {
        name = name.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QString whereKeys(const SqlBackend &backend, const QStringList &keys)
{
    QStringList parts;
    for (const QString &key : keys)
        parts << backend.quote(key) + QStringLiteral(" = ?");
    return parts.join(QStringLiteral(" AND "));
}

} // namespace SqlDataSetStatements
