/*
 * Tests the lock-refusal exception. It must be catchable as an EDatabaseError whose message is the
 * refusal text. appendHolderDetails must add a blank line and a fixed "already being edited" line,
 * then user, computer, program, lock time and table, each on its own CRLF line indented by five
 * blanks.
 */
#include "db/EQxDBLockError.h"

#include "platform/locale/DateTimeText.h"

#include <QTest>

class tst_EQxDBLockError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isADatabaseError();
    void holderDetailsAreAppendedLineByLine();
};

void tst_EQxDBLockError::isADatabaseError()
{
    try {
        // With every holder field empty, the message is the refusal text alone.
        throw EQxDBLockError(EQxDBLockError::refusalText(), {}, {}, {}, {}, {}, {}, {});
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("The requested lock could not be granted."));
        return;
    }
    QFAIL("not caught as a database error");
}

void tst_EQxDBLockError::holderDetailsAreAppendedLineByLine()
{
    const QDateTime when(QDate(2026, 12, 13), QTime(8, 15, 30));
    EQxDBLockError error(EQxDBLockError::refusalText(), QStringLiteral("JAIL"),
        QStringLiteral("Movelog"), QStringLiteral("0ID5PuchpUy18qLdYQlDxm"),
        QStringLiteral("STATION2"), QStringLiteral("jdoe"), QStringLiteral("movelog"), when);
    error.appendHolderDetails();

    // The database name and unique key go into the error but not into the message. The table name
    // comes last.
    const QString expected = QStringLiteral("The requested lock could not be granted.\r\n\r\n"
                                            "The record is already being edited.\r\n"
                                            "     User Name: jdoe\r\n"
                                            "     Computer Name: STATION2\r\n"
                                            "     Program Name: movelog\r\n"
                                            "     Time Locked: ")
        + DateTimeText::dateTime(when) + QStringLiteral("\r\n     Table Name: Movelog");
    QCOMPARE(error.message(), expected);
    // Only confirms that the minutes and seconds of the lock time appear in the formatted text.
    QVERIFY(DateTimeText::dateTime(when).contains(QStringLiteral("15:30")));
}

QTEST_APPLESS_MAIN(tst_EQxDBLockError)
#include "tst_EQxDBLockError.moc"
