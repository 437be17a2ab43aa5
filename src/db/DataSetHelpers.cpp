/*
 * Refreshes, reorders and reads datasets on behalf of callers. SplitParamNames parses a
 * parameter-name list once. RefreshDataSets then closes each dataset, binds values through
 * assignParams and reopens it. The order-by helpers compare normalised texts to avoid needless
 * reopening, and GetSingleValue runs a throw-away read-only query and returns its first cell.
 */
#include "DataSetHelpers.h"

#include "platform/BusyCursor.h"
#include "platform/Exception.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlTable.h"

#include <memory>

namespace {

bool isSeparatorBlank(QChar c)
{
    // Every code unit up to U+0020, including tabs and line breaks, separates names.
    return c.unicode() <= u' ';
}

void assignParams(SqlDataSet &dataSet, const QStringList &names, const QString &paramNames,
    const QVariant &values)
{
    if (names.isEmpty())
        return;
    // A single name takes values whole, even when values holds a list.
    if (names.size() == 1) {
        dataSet.ParamByName(paramNames).SetValue(values);
        return;
    }
    const QVariantList elements = values.toList();
    // Surplus elements are ignored. Too few raise an error that quotes the caller's text as given,
    // for example "2 parameter names (A;B) but 1 values".
    if (elements.size() < names.size()) {
        throw Exception(QStringLiteral("%1 parameter names (%2) but %3 values")
                            .arg(names.size())
                            .arg(paramNames)
                            .arg(elements.size()));
    }
    for (int i = 0; i < names.size(); ++i)
        dataSet.ParamByName(names[i]).SetValue(elements[i]);
}

} // namespace

QStringList SplitParamNames(const QString &paramNames)
{
    QString text = paramNames;
    // From here on, ";" and "," are the same separator.
    text.replace(QLatin1Char(';'), QLatin1Char(','));

    QStringList names;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && isSeparatorBlank(text[i]))
            ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        QString name;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < text.size()) {
                if (text[i] == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one, so "a""b" gives a"b. An
                    // unclosed quote takes the rest of the text.
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i++];
            }
        } else {
            // An unquoted name ends at a comma or a blank, so "A B" gives two names and a leading
            // comma gives an empty first name.
            while (i < text.size() && text[i] != QLatin1Char(',') && !isSeparatorBlank(text[i]))
                name += text[i++];
        }
        names.append(name);
        skipBlanks();
        if (i < text.size() && text[i] == QLatin1Char(',')) {
            // Only a separator that is the very last character adds an
            // empty name; blanks after it do not.
            if (++i == text.size())
                names.append(QString());
            skipBlanks();
        }
    }
    return names;
}

void RefreshDataSets(
    const QList<SqlDataSet *> &dataSets, const QString &paramNames, const QVariant &values)
{
    const BusyCursorScope busy;
    const QStringList names = SplitParamNames(paramNames);
    for (SqlDataSet *dataSet : dataSets) {
        try {
            dataSet->Close();
            assignParams(*dataSet, names, paramNames, values);
            dataSet->Open();
        } catch (Exception &error) {
            error.setMessage(
                error.message() + QStringLiteral("\r\nDataSet: ") + dataSet->objectName());
            throw;
        }
    }
}

void RefreshDataSet(SqlDataSet *dataSet, const QString &paramNames, const QVariant &values)
{
    RefreshDataSets({ dataSet }, paramNames, values);
}

QString NormalizeOrderBy(const QString &orderBy)
{
    QString text = orderBy;
    text.remove(QLatin1Char(' '));
    // Only spaces are removed inside the text, so "name, id" and "NAME,ID" normalise alike.
    return text.toUpper().trimmed();
}

void SetQueriesOrderBy(const QList<SqlQuery *> &queries, const QString &orderBy)
{
    const QString wanted = NormalizeOrderBy(orderBy);
    for (SqlQuery *query : queries) {
        // Skipping equal texts spares an open query a needless reopen.
        if (NormalizeOrderBy(query->OrderBy()) == wanted)
            continue;
        // Read before the change so that a query that was open is opened again afterwards.
        const bool wasOpen = query->Active();
        query->SetOrderBy(orderBy);
        if (wasOpen)
            query->Open();
    }
}

void SetQueryOrderBy(SqlQuery *query, const QString &orderBy)
{
    SetQueriesOrderBy({ query }, orderBy);
}

void SetTableOrderFields(SqlTable *table, const QString &fields)
{
    table->SetOrderFields(fields);
}

QVariant GetSingleValue(SqlConnection &connection, const QString &sql, const QVariantList &params)
{
    // The unique_ptr deletes the query even when Open throws.
    const std::unique_ptr<SqlQuery> query(connection.CreateDataSet());
    query->SetReadOnly(true);
    query->SetSQL(sql);
    // Three values for two parameters bind two; one value for two parameters leaves the second
    // unbound.
    const int bound = std::min(int(params.size()), query->Params().Count());
    for (int i = 0; i < bound; ++i)
        query->Params()[i].SetValue(params[i]);
    query->Open();
    QVariant value;
    if (query->FieldCount() > 0 && !query->IsEmpty())
        value = query->Fields(0).Value();
    query->Close();
    return value;
}
