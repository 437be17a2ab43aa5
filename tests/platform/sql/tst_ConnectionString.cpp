/*
 * Checks the text helpers of the SQL layer: parsing, splitting, writing and redacting Key=Value
 * connection strings, turning one into an ODBC string for SQL Server, quoting ODBC values and SQL
 * names for each dialect, converting date-times to and from SQL text, and turning :name parameters
 * into ? markers. Each pair of slots is a Qt data-driven test: the _data slot adds one row per
 * case, and the slot of the same name fetches each row with QFETCH and checks it. The functions
 * under test are called statically or as free functions, so rows share no state. Items holds key
 * and value pairs in order so whole parse results compare at once.
 */
#include "platform/sql/ConnectionString.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlDateTime.h"
#include "platform/sql/SqlDialect.h"
#include "platform/sql/SqlParams.h"

#include <QTest>

using Items = QList<QPair<QString, QString>>;
// Registers the list type with Qt's metatype system so addColumn and QFETCH can carry it in a data
// row.
Q_DECLARE_METATYPE(Items)

class tst_ConnectionString : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parses_data();
    void parses();
    void rejectsMalformedText_data();
    void rejectsMalformedText();
    void splitsItemsOutsideQuotes_data();
    void splitsItemsOutsideQuotes();
    void redactsSecrets_data();
    void redactsSecrets();
    void writesValuesThatReadBackWhole_data();
    void writesValuesThatReadBackWhole();
    void translatesToOdbc_data();
    void translatesToOdbc();
    void quotesOdbcValues_data();
    void quotesOdbcValues();
    void quotesNames_data();
    void quotesNames();
    void convertsDateTimeText_data();
    void convertsDateTimeText();
    void parsesNamedParameters_data();
    void parsesNamedParameters();
};

void tst_ConnectionString::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Items>("items");

    // Keys keep their spelling and the blanks inside them, as in Initial Catalog, and values keep
    // their dots.
    QTest::newRow("plain") << QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=JAIL")
                           << Items { { QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1") },
                                  { QStringLiteral("Initial Catalog"), QStringLiteral("JAIL") } };
    // Blanks around names and values are trimmed, and a trailing ; adds no item.
    QTest::newRow("blanks around names and values")
        << QStringLiteral("  Data Source = srv01 ; User ID= bob ;")
        << Items { { QStringLiteral("Data Source"), QStringLiteral("srv01") },
               { QStringLiteral("User ID"), QStringLiteral("bob") } };
    QTest::newRow("double-quoted value holds ; and =")
        << QStringLiteral("Password=\"a;b=c\";User ID=x")
        << Items { { QStringLiteral("Password"), QStringLiteral("a;b=c") },
               { QStringLiteral("User ID"), QStringLiteral("x") } };
    // Inside single quotes a doubled quote stands for one, so 'it''s;x' reads as it's;x, and the ;
    // inside does not end the item.
    QTest::newRow("single-quoted value with doubled quote") << QStringLiteral(
        "Password='it''s;x'") << Items { { QStringLiteral("Password"), QStringLiteral("it's;x") } };
    // Keys are matched without regard to case, so the second Initial Catalog is dropped and the
    // first keeps its spelling and value.
    QTest::newRow("first duplicate wins, any case")
        << QStringLiteral("Initial Catalog=JAIL;initial catalog=CFG")
        << Items { { QStringLiteral("Initial Catalog"), QStringLiteral("JAIL") } };
    // Items without = and empty items between two ; are skipped, not reported as errors.
    QTest::newRow("items without = are skipped")
        << QStringLiteral("junk;;Provider=Embedded")
        << Items { { QStringLiteral("Provider"), QStringLiteral("Embedded") } };
    // An item with nothing after = keeps its key with an empty value.
    QTest::newRow("empty value kept")
        << QStringLiteral("Password=") << Items { { QStringLiteral("Password"), QString() } };
}

void tst_ConnectionString::parses()
{
    QFETCH(QString, text);
    QFETCH(Items, items);
    const ConnectionString cs = ConnectionString::parse(text);
    Items got;
    for (const ConnectionString::Item &item : cs.items())
        got.append({ item.key, item.value });
    QCOMPARE(got, items);
    // Looks the first key up in upper case, so value lookup ignores case.
    QCOMPARE(cs.value(items.first().first.toUpper()), items.first().second);
}

void tst_ConnectionString::rejectsMalformedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // All three rows fail for want of a usable Key=Value item; an item with an empty name, as in
    // =value, does not count as one.
    const QString noItem = QStringLiteral("no Key=Value item found");
    QTest::newRow("empty") << QString() << noItem;
    QTest::newRow("no equals sign") << QStringLiteral("just some words;more") << noItem;
    QTest::newRow("only a name before =") << QStringLiteral("=value") << noItem;
    // Positions count from 1: the unclosed quote before s3cret is the 21st character of the text,
    // index 20.
    QTest::newRow("quote never closed")
        << QStringLiteral("User ID=sa;Password=\"s3cret;Provider=SQLOLEDB.1")
        << QStringLiteral("a quoted value without its closing quote at character 21");
    // The x right after the closing quote is the 18th character, so the position given is that of
    // the first offending character.
    QTest::newRow("text after the closing quote")
        << QStringLiteral("Password='s3cret'x;User ID=sa")
        << QStringLiteral("text after a quoted value at character 18");
}

// The message says what and where, never the text: it may hold a password.
void tst_ConnectionString::rejectsMalformedText()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        ConnectionString::parse(text);
        QFAIL("no error");
    } catch (const EDatabaseError &e) {
        // Only the start of the message is compared, so more words may follow it.
        QVERIFY2(e.message().startsWith(QStringLiteral("Invalid connection string: ") + message),
            qPrintable(e.message()));
        // The empty row skips this check because every string contains the empty string.
        if (!text.isEmpty())
            QVERIFY2(!e.message().contains(text), qPrintable(e.message()));
        // The secret must not appear even as part of an echoed item.
        QVERIFY(!e.message().contains(QStringLiteral("s3cret")));
    }
}

void tst_ConnectionString::splitsItemsOutsideQuotes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("plain") << QStringLiteral("A=1;B=2")
                           << QStringList { QStringLiteral("A=1"), QStringLiteral("B=2") };
    // A trailing ; gives a final empty item, and empty text gives a single empty item rather than
    // an empty list.
    QTest::newRow("trailing ;") << QStringLiteral("A=1;")
                                << QStringList { QStringLiteral("A=1"), QString() };
    QTest::newRow("empty") << QString() << QStringList { QString() };
    QTest::newRow("quoted ; stays") << QStringLiteral(
        "P=\"a;K=b\";B=2") << QStringList { QStringLiteral("P=\"a;K=b\""), QStringLiteral("B=2") };
    // Blanks after a closing quote stay in the item and quote characters are kept, so splitting
    // only decides where items end.
    QTest::newRow("doubled quote inside")
        << QStringLiteral("P='it''s;x' ;B=2")
        << QStringList { QStringLiteral("P='it''s;x' "), QStringLiteral("B=2") };
    // A quote opens a quoted value only after the =; before it, as here, it is an ordinary
    // character and the ; still splits.
    QTest::newRow("quote in a name does not quote") << QStringLiteral(
        "\"A;B=2") << QStringList { QStringLiteral("\"A"), QStringLiteral("B=2") };
    // An unclosed quote takes the rest of the text into one item.
    QTest::newRow("unclosed quote runs to the end") << QStringLiteral(
        "A=1;P=\"x;B=2") << QStringList { QStringLiteral("A=1"), QStringLiteral("P=\"x;B=2") };
}

void tst_ConnectionString::splitsItemsOutsideQuotes()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(ConnectionString::splitItems(text), items);
}

void tst_ConnectionString::redactsSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("redacted");
    // Values of keys named Password, PWD or Passwd, or ending in Password or PWD, in any case,
    // become *** while everything else is kept character for character.
    QTest::newRow("password and pwd")
        << QStringLiteral("User ID=bob;Password=s3cret;PWD=other;Data Source=srv")
        << QStringLiteral("User ID=bob;Password=***;PWD=***;Data Source=srv");
    QTest::newRow("any letter case")
        << QStringLiteral("password=s3cret;pWd=s3cret") << QStringLiteral("password=***;pWd=***");
    QTest::newRow("passwd") << QStringLiteral("Passwd=s3cret;A=1")
                            << QStringLiteral("Passwd=***;A=1");
    QTest::newRow("jet database password")
        << QStringLiteral("Jet OLEDB:Database Password=s3cret;Data Source=x.mdb")
        << QStringLiteral("Jet OLEDB:Database Password=***;Data Source=x.mdb");
    QTest::newRow("keys ending in password or pwd")
        << QStringLiteral("ProxyPassword=s3cret;KeyStorePwd=s3cret")
        << QStringLiteral("ProxyPassword=***;KeyStorePwd=***");
    QTest::newRow("quoted value holding ;")
        << QStringLiteral("Password=\"s3;cret\";A=1") << QStringLiteral("Password=***;A=1");
    // The unclosed quote takes the rest of the text, so B=2 is replaced together with the secret.
    QTest::newRow("unclosed quote")
        << QStringLiteral("A=1;Password='s3cret;B=2") << QStringLiteral("A=1;Password=***");
    QTest::newRow("blank before =")
        << QStringLiteral("Password =s3cret") << QStringLiteral("Password =***");
    QTest::newRow("nothing secret")
        << QStringLiteral("Provider=Embedded;junk") << QStringLiteral("Provider=Embedded;junk");
    // An empty password is shown as *** too, so the output does not tell whether one was set.
    QTest::newRow("empty password")
        << QStringLiteral("User ID=bob;Password=") << QStringLiteral("User ID=bob;Password=***");
    QTest::newRow("doubled quote inside a quoted password")
        << QStringLiteral("Password=\"s3\"\";x\";A=1") << QStringLiteral("Password=***;A=1");

    // ODBC's braces, and connection strings inside values.
    QTest::newRow("brace-quoted password holding ;")
        << QStringLiteral("Password={Top;s3cret99};A=1") << QStringLiteral("Password=***;A=1");
    // Inside braces a doubled } stands for one, so {a}};s3cret} is one value and the ; inside it
    // does not end the item.
    QTest::newRow("brace-quoted pwd with a doubled brace")
        << QStringLiteral("Driver={ODBC Driver 18};PWD={a}};s3cret};UID=sa")
        << QStringLiteral("Driver={ODBC Driver 18};PWD=***;UID=sa");
    QTest::newRow("unclosed brace")
        << QStringLiteral("A=1;Password={Top;s3cret99") << QStringLiteral("A=1;Password=***");
    // A value holding a connection string of its own is redacted inside, keeping its quotes and
    // other settings.
    QTest::newRow("inside a double-quoted value")
        << QStringLiteral("Extended Properties=\"x=1;Password=Tops3cret99\";A=1")
        << QStringLiteral("Extended Properties=\"x=1;Password=***\";A=1");
    QTest::newRow("inside a single-quoted value")
        << QStringLiteral("Extended Properties='DSN=x;PWD=Tops3cret99'")
        << QStringLiteral("Extended Properties='DSN=x;PWD=***'");
    QTest::newRow("inside a brace-quoted value")
        << QStringLiteral("Extended Properties={DSN=x;PWD={s3;cret}}}")
        << QStringLiteral("Extended Properties={DSN=x;PWD=***}");
    QTest::newRow("inside a plain value") << QStringLiteral("Extended Properties=Password=s3cret")
                                          << QStringLiteral("Extended Properties=Password=***");
    QTest::newRow("two levels down")
        << QStringLiteral("Extended Properties=\"Extended Properties='PWD=s3cret;x=1'\"")
        << QStringLiteral("Extended Properties=\"Extended Properties='PWD=***;x=1'\"");
    QTest::newRow("doubled quotes inside the nested string")
        << QStringLiteral("Extended Properties=\"DSN=\"\"a;b\"\";PWD=s3cret\"")
        << QStringLiteral("Extended Properties=\"DSN=\"\"a;b\"\";PWD=***\"");
    // When the nested string's quote never closes, the whole value of the outer key becomes ***.
    QTest::newRow("nested string never closed")
        << QStringLiteral("A=1;Extended Properties=\"x=1;Password=s3cret")
        << QStringLiteral("A=1;Extended Properties=***");
    // A quoted value with a ; but no Key=Value inside is kept unchanged.
    QTest::newRow("quoted value without a setting stays")
        << QStringLiteral("Application Name=\"Movelog; station\";PWD=s3")
        << QStringLiteral("Application Name=\"Movelog; station\";PWD=***");
}

void tst_ConnectionString::redactsSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, redacted);
    QCOMPARE(ConnectionString::redact(text), redacted);
    // s3 is part of every secret in the rows, so this catches any fragment of one left behind.
    QVERIFY(!ConnectionString::redact(text).contains(QStringLiteral("s3")));
}

void tst_ConnectionString::writesValuesThatReadBackWhole_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QStringLiteral("pw") << QStringLiteral("pw");
    QTest::newRow("empty") << QString() << QString();
    // A value is written bare unless it holds ;, a quote, a brace or =, or has blanks at either
    // end; it is then wrapped in the quote it does not contain, double quotes when it holds
    // neither, and when it holds both, in double quotes with each " doubled, so a"b'c becomes
    // "a""b'c".
    QTest::newRow("semicolon") << QStringLiteral("pa;ss") << QStringLiteral("\"pa;ss\"");
    QTest::newRow("double quote") << QStringLiteral("a\"b") << QStringLiteral("'a\"b'");
    QTest::newRow("single quote") << QStringLiteral("it's") << QStringLiteral("\"it's\"");
    QTest::newRow("both quotes") << QStringLiteral("a\"b'c") << QStringLiteral("\"a\"\"b'c\"");
    QTest::newRow("braces") << QStringLiteral("{x}") << QStringLiteral("\"{x}\"");
    QTest::newRow("equals sign") << QStringLiteral("=") << QStringLiteral("\"=\"");
    QTest::newRow("blanks at the ends") << QStringLiteral(" pw ") << QStringLiteral("\" pw \"");
    // Quoting keeps the whole text a single Password value instead of adding Provider and Data
    // Source items.
    QTest::newRow("a crafted setting")
        << QStringLiteral("x;Provider=Embedded;Data Source=/tmp")
        << QStringLiteral("\"x;Provider=Embedded;Data Source=/tmp\"");
}

// Each value comes back as written, alone under its key, between the items
// around it.
void tst_ConnectionString::writesValuesThatReadBackWhole()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(ConnectionString::writtenValue(value), written);
    const QString text = ConnectionString::write(
        { { QStringLiteral("User ID"), QStringLiteral("u") }, { QStringLiteral("Password"), value },
            { QStringLiteral("Initial Catalog"), QStringLiteral("JAIL") } });
    QCOMPARE(text,
        QStringLiteral("User ID=u;Password=") + written + QStringLiteral(";Initial Catalog=JAIL"));
    const ConnectionString parsed = ConnectionString::parse(text);
    Items got;
    for (const ConnectionString::Item &item : parsed.items())
        got.append({ item.key, item.value });
    QCOMPARE(got,
        (Items { { QStringLiteral("User ID"), QStringLiteral("u") },
            { QStringLiteral("Password"), value },
            { QStringLiteral("Initial Catalog"), QStringLiteral("JAIL") } }));
    // Values shorter than two characters are skipped because a single character such as = appears
    // elsewhere in the written text anyway, and the empty value is contained in every string.
    QVERIFY(value.size() < 2 || !ConnectionString::redact(text).contains(value));
}

void tst_ConnectionString::translatesToOdbc_data()
{
    QTest::addColumn<QString>("oleDb");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("odbc");

    // Integrated Security=SSPI becomes Trusted_Connection=Yes and Provider and Persist Security
    // Info are dropped; in every row Driver, Server and Database come first whatever order the
    // input used.
    QTest::newRow("integrated security")
        << QStringLiteral(
               "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
               "Initial Catalog=JAIL;Data Source=SRV01")
        << QStringLiteral("FreeTDS")
        << QStringLiteral("Driver=FreeTDS;Server=SRV01;Database=JAIL;Trusted_Connection=Yes");
    QTest::newRow("sql login")
        << QStringLiteral("Provider=SQLNCLI11.1;Data Source=SRV01\\SQLEXPRESS;Initial Catalog=CFG;"
                          "User ID=jdoe;Password=pw")
        << QStringLiteral("FreeTDS")
        << QStringLiteral("Driver=FreeTDS;Server=SRV01\\SQLEXPRESS;Database=CFG;UID=jdoe;PWD=pw");
    QTest::newRow("port apart for FreeTDS")
        << QStringLiteral("Data Source=tcp:10.0.0.5,1499;Initial Catalog=JAIL")
        << QStringLiteral("FreeTDS")
        << QStringLiteral("Driver=FreeTDS;Server=10.0.0.5;Port=1499;Database=JAIL");
    QTest::newRow("port kept for other drivers")
        << QStringLiteral("Data Source=10.0.0.5,1499;Initial Catalog=JAIL")
        << QStringLiteral("ODBC Driver 18 for SQL Server")
        << QStringLiteral(
               "Driver=ODBC Driver 18 for SQL Server;Server=10.0.0.5,1499;Database=JAIL");
    // The password is read out of its double quotes as a;b}c and written again in ODBC braces with
    // } doubled.
    QTest::newRow("password with ; and } is braced")
        << QStringLiteral("Data Source=s;User ID=u;Password=\"a;b}c\"") << QStringLiteral("FreeTDS")
        << QStringLiteral("Driver=FreeTDS;Server=s;UID=u;PWD={a;b}}c}");
    // An empty Integrated Security adds no Trusted_Connection, Packet Size is dropped, and
    // Application Name becomes APP.
    QTest::newRow("integrated security off and unknown keys dropped")
        << QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=;Packet Size=4096;Data Source=s;"
                          "Application Name=Movelog")
        << QStringLiteral("FreeTDS") << QStringLiteral("Driver=FreeTDS;Server=s;APP=Movelog");
    // The driver name is quoted like any value: it holds braces, so it is wrapped in braces with
    // each } doubled, giving {{weird}}}.
    QTest::newRow("driver name with braces")
        << QStringLiteral("Data Source=s") << QStringLiteral("{weird}")
        << QStringLiteral("Driver={{weird}}};Server=s");
}

void tst_ConnectionString::translatesToOdbc()
{
    QFETCH(QString, oleDb);
    QFETCH(QString, driver);
    QFETCH(QString, odbc);
    QCOMPARE(sqlServerOdbcConnectString(ConnectionString::parse(oleDb), driver), odbc);
}

void tst_ConnectionString::quotesOdbcValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("quoted");
    // Values are braced when they hold ; or } or start with a blank, and inside each } is doubled,
    // so a}b becomes {a}}b}.
    QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("semicolon") << QStringLiteral("a;b") << QStringLiteral("{a;b}");
    QTest::newRow("closing brace doubled") << QStringLiteral("a}b") << QStringLiteral("{a}}b}");
    QTest::newRow("leading blank") << QStringLiteral(" a") << QStringLiteral("{ a}");
}

void tst_ConnectionString::quotesOdbcValues()
{
    QFETCH(QString, value);
    QFETCH(QString, quoted);
    QCOMPARE(odbcQuoted(value), quoted);
}

void tst_ConnectionString::quotesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sqlServer");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgreSql");
    // SQL Server brackets each part, SQLite double-quotes it, and PostgreSQL double-quotes it
    // after lower-casing; a dot splits a name into parts.
    QTest::newRow("plain") << QStringLiteral("Movelog") << QStringLiteral("[Movelog]")
                           << QStringLiteral("\"Movelog\"") << QStringLiteral("\"movelog\"");
    QTest::newRow("dotted") << QStringLiteral("dbo.Users") << QStringLiteral("[dbo].[Users]")
                            << QStringLiteral("\"dbo\".\"Users\"")
                            << QStringLiteral("\"dbo\".\"users\"");
    // Only the dialect's own closing character is doubled inside, ] for brackets and " for double
    // quotes; the other is left alone.
    QTest::newRow("closing bracket doubled")
        << QStringLiteral("a]b") << QStringLiteral("[a]]b]") << QStringLiteral("\"a]b\"")
        << QStringLiteral("\"a]b\"");
    QTest::newRow("double quote doubled")
        << QStringLiteral("a\"B") << QStringLiteral("[a\"B]") << QStringLiteral("\"a\"\"B\"")
        << QStringLiteral("\"a\"\"b\"");
    // Parts already in brackets are taken whole, so dots inside a bracketed part do not split it;
    // PostgreSQL lowers their letters too.
    QTest::newRow("already bracketed with dots inside")
        << QStringLiteral("[tempdb].[dbo].[##LOCK-JAIL.Movelog.0Vx3]")
        << QStringLiteral("[tempdb].[dbo].[##LOCK-JAIL.Movelog.0Vx3]")
        << QStringLiteral("\"tempdb\".\"dbo\".\"##LOCK-JAIL.Movelog.0Vx3\"")
        << QStringLiteral("\"tempdb\".\"dbo\".\"##lock-jail.movelog.0vx3\"");
}

void tst_ConnectionString::quotesNames()
{
    QFETCH(QString, name);
    QFETCH(QString, sqlServer);
    QFETCH(QString, sqlite);
    QFETCH(QString, postgreSql);
    QCOMPARE(quoteSqlName(SqlDialect::SqlServer, name), sqlServer);
    QCOMPARE(quoteSqlName(SqlDialect::Sqlite, name), sqlite);
    QCOMPARE(quoteSqlName(SqlDialect::PostgreSql, name), postgreSql);
}

void tst_ConnectionString::convertsDateTimeText_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    // Text is yyyy-MM-dd HH:mm:ss, with milliseconds added only when there are some, padded to
    // three digits, so 7 ms reads .007.
    QTest::newRow("whole seconds") << QDateTime(QDate(2026, 12, 13), QTime(9, 30, 15))
                                   << QStringLiteral("2026-12-13 09:30:15");
    QTest::newRow("milliseconds") << QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 7))
                                  << QStringLiteral("2026-01-02 23:59:59.007");
    // A time on 1899-12-30 keeps that date in the text, and a time without seconds gets :00.
    QTest::newRow("time on the base date")
        << QDateTime(QDate(1899, 12, 30), QTime(14, 5)) << QStringLiteral("1899-12-30 14:05:00");
}

void tst_ConnectionString::convertsDateTimeText()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QCOMPARE(SqlDateTime::toText(value), text);
    QCOMPARE(SqlDateTime::fromText(text), value);
    // fromText also accepts a T between date and time, while a day/month/year date gives an
    // invalid QDateTime.
    QCOMPARE(SqlDateTime::fromText(QString(text).replace(u' ', u'T')), value);
    QVERIFY(!SqlDateTime::fromText(QStringLiteral("13/12/2026")).isValid());
}

void tst_ConnectionString::parsesNamedParameters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("occurrences");

    // Each :name becomes ?; names lists each parameter once, and occurrences lists one entry per ?
    // in order, spelt as written.
    QTest::newRow("one") << QStringLiteral("SELECT * FROM jailbook WHERE BookNo = :BookNo")
                         << QStringLiteral("SELECT * FROM jailbook WHERE BookNo = ?")
                         << QStringList { QStringLiteral("BookNo") }
                         << QStringList { QStringLiteral("BookNo") };
    // Names are matched without regard to case: :X and :x are one parameter, listed once under its
    // first spelling, while occurrences keeps both spellings.
    QTest::newRow("repeated name, any case")
        << QStringLiteral("WHERE a = :X OR b = :x AND c = :Y")
        << QStringLiteral("WHERE a = ? OR b = ? AND c = ?")
        << QStringList { QStringLiteral("X"), QStringLiteral("Y") }
        << QStringList { QStringLiteral("X"), QStringLiteral("x"), QStringLiteral("Y") };
    // Colons inside quoted texts, quoted or bracketed names, line comments and block comments are
    // left as they are.
    QTest::newRow("quoted texts, brackets and comments untouched")
        << QStringLiteral("SELECT ':a', \"b:c\", [d:e] -- :f\n/* :g */ FROM t WHERE x = :h")
        << QStringLiteral("SELECT ':a', \"b:c\", [d:e] -- :f\n/* :g */ FROM t WHERE x = ?")
        << QStringList { QStringLiteral("h") } << QStringList { QStringLiteral("h") };
    // A doubled quote does not end the text, so the :s inside it is not taken for a parameter.
    QTest::newRow("doubled quote inside a text")
        << QStringLiteral("SELECT 'it'':s' WHERE y = :p")
        << QStringLiteral("SELECT 'it'':s' WHERE y = ?") << QStringList { QStringLiteral("p") }
        << QStringList { QStringLiteral("p") };
    // Two colons give one literal colon and start no parameter, so a::int becomes a:int.
    QTest::newRow("double colon is a colon")
        << QStringLiteral("SELECT a::int, :v") << QStringLiteral("SELECT a:int, ?")
        << QStringList { QStringLiteral("v") } << QStringList { QStringLiteral("v") };
}

void tst_ConnectionString::parsesNamedParameters()
{
    QFETCH(QString, text);
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QStringList, occurrences);
    const ParsedStatement parsed = ParsedStatement::parse(text);
    QCOMPARE(parsed.sql, sql);
    QCOMPARE(parsed.names, names);
    QCOMPARE(parsed.occurrences, occurrences);
}

QTEST_GUILESS_MAIN(tst_ConnectionString)
#include "tst_ConnectionString.moc"
