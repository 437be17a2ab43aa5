/*
 * Serves two stored routines. qxsp_GetNextNumber hands out the next number of a series chosen by
 * number type and agency, and qxsp_GetPropertyItemUCRConfiguration returns a count. getNextNumber
 * reads the series, builds the number's text, advances the series and commits, all in one write
 * transaction; both error paths return before the update runs.
 */
#include "Routines.h"
#include "ServerSql.h"
#include "ServerStatements.h"

namespace server::detail {

namespace {

    using D = ParamDirection;

    constexpr int NumberWidth = 15;

    // Error codes of qxsp_GetNextNumber. NextNumber then carries a description,
    // short enough for its 15 characters.
    enum NextNumberResult { Success = 0, UnknownSeries = 1, NumberTooLong = 2 };

    void getNextNumber(RoutineCall &call)
    {
        const QString type = call.text("NumberType");
        const QString agency = call.text("Agency");
        QSqlDatabase &db = call.db();

        // Held from the read to the update, so two stations never get one number.
        sql::WriteTransaction transaction(db);
        QSqlQuery series = sql::run(db, Sql::SelectNumberSeries.text, { type, agency });
        if (!series.next()) {
            call.set("NextNumber", QStringLiteral("Unknown series"));
            call.setResult(int(UnknownSeries));
            return;
        }
        const QString key = series.value(0).toString();
        const QString prefix = series.value(1).toString();
        const qlonglong number = series.value(2).toLongLong();
        const int width = series.value(3).toInt();
        series.finish();

        // The counter is zero-padded on the left to the series width and never cut: prefix "BK",
        // number 42, width 6 gives "BK000042".
        const QString text = prefix + QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
        // A text too wide for NextNumber is refused, not truncated, and since the update is
        // skipped the series keeps its count.
        if (text.size() > NumberWidth) {
            call.set("NextNumber", QStringLiteral("Series full"));
            call.setResult(int(NumberTooLong));
            return;
        }
        sql::run(db, Sql::AdvanceNumberSeries.text, { key });
        transaction.commit();
        call.set("NextNumber", text);
        call.setResult(int(Success));
    }

    // 0 when every property type carries its UCR code, else how many lack one.
    void getPropertyItemUcrConfiguration(RoutineCall &call)
    {
        call.setResult(sql::scalar(call.db(), Sql::CountPropertyTypesWithoutUcr.text).toInt());
    }

    constexpr auto Str = QMetaType::QString;
    constexpr auto Int = QMetaType::Int;

} // namespace

// Each entry names a routine, lists its parameters as name, type, width and direction, and gives
// the function that runs it.
QList<RoutineSpec> numberRoutines()
{
    return {
        { "qxsp_GetNextNumber",
            { { "RETURN_VALUE", Int, 0, D::ReturnValue }, { "NumberType", Str, 3, D::Input },
                { "Agency", Str, 4, D::Input }, { "ServerKey", Str, 22, D::Input },
                { "NextNumber", Str, 15, D::InputOutput } },
            getNextNumber },
        { "qxsp_GetPropertyItemUCRConfiguration", { { "RETURN_VALUE", Int, 0, D::ReturnValue } },
            getPropertyItemUcrConfiguration },
    };
}

} // namespace server::detail
