/*
 * Checks the spell-checking pieces against small texts and temporary folders. A SpellCheckSession
 * walks a QTextDocument with a HunspellDictionary and stops at each misspelt word in turn, while
 * TAddictSpell3 and SetUpSiteSpellChecker settle which word list, learning file and spell.cfg a
 * user gets. Every test builds its own dictionary, document and folders, so no state carries from
 * one test to the next. A session is driven by calling Next until it returns false; Word,
 * Suggestions, Replace and Learn act on the word Next last stopped at.
 */
#include "platform/spell/HunspellDictionary.h"
#include "platform/spell/SpellCheckSession.h"
#include "platform/spell/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// Aborts the whole run when the file cannot be opened, so no test goes on against a fixture that
// was never written.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

// A missing or unreadable file reads as an empty array, so comparing with QByteArray() also
// asserts that no file was made.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_SpellChecker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void misspeltWordsInOrder_data();
    void misspeltWordsInOrder();
    void options_data();
    void options();
    void replaceAndLearn();
    void siteWordList();
    void siteSetUp_data();
    void siteSetUp();
    void configurationFile_data();
    void configurationFile();
    void workstationFolder();
    void loginFileName_data();
    void loginFileName();
};

void tst_SpellChecker::misspeltWordsInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("two words") << u"The inmaet was moovd to the yard."_s
                               << QStringList { u"inmaet"_s, u"moovd"_s };
    // With the session's default options, words holding digits such as 12B and 26-01005 are
    // skipped, and apostrophes inside a word keep it whole.
    QTest::newRow("numbers and cells skipped")
        << u"Cell 12B, bed 3, booking 26-01005."_s << QStringList();
    QTest::newRow("apostrophes inside words")
        << u"O'Brien's lawyer didn't come."_s << QStringList();
    QTest::newRow("empty") << QString() << QStringList();
}

void tst_SpellChecker::misspeltWordsInOrder()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);

    // Both paths are empty, so neither a site word list nor a learning file is given.
    HunspellDictionary dictionary { QString(), QString() };
    QTextDocument document(text);
    SpellCheckSession session(&document, dictionary);
    QStringList words;
    // Next returns false once no misspelt word is left; for an empty document it returns false at
    // once, as the empty row expects.
    while (session.Next())
        words << session.Word();
    QCOMPARE(words, found);
}

void tst_SpellChecker::options_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ignoreWordsWithDigits");
    QTest::addColumn<bool>("ignoreAllCapitals");
    QTest::addColumn<QStringList>("found");

    // With digits not ignored, 12Bxq and 10amq are cut at the digits and their letters Bxq and amq
    // are checked as words; with digits ignored, both are skipped whole.
    const QString text = u"Cell 12Bxq, TRANSFERD to the yrd at 10amq."_s;
    QTest::newRow("as set up") << text << true << false << QStringList { u"TRANSFERD"_s, u"yrd"_s };
    QTest::newRow("capitals ignored") << text << true << true << QStringList { u"yrd"_s };
    QTest::newRow("the letters beside digits checked")
        << text << false << false << QStringList { u"Bxq"_s, u"TRANSFERD"_s, u"yrd"_s, u"amq"_s };
}

void tst_SpellChecker::options()
{
    QFETCH(QString, text);
    QFETCH(bool, ignoreWordsWithDigits);
    QFETCH(bool, ignoreAllCapitals);
    QFETCH(QStringList, found);

    HunspellDictionary dictionary { QString(), QString() };
    QTextDocument document(text);
    // The braced options go in the order ignoreWordsWithDigits, then ignoreAllCapitals.
    SpellCheckSession session(&document, dictionary, { ignoreWordsWithDigits, ignoreAllCapitals });
    QStringList words;
    while (session.Next())
        words << session.Word();
    QCOMPARE(words, found);
}

void tst_SpellChecker::replaceAndLearn()
{
    QTemporaryDir folder;
    // The learning file is named after the login with _sp.adl and lies in a temporary folder, so
    // learnt words never reach a real user's file.
    const QString learning = folder.filePath(u"OFFICER_sp.adl"_s);
    HunspellDictionary dictionary(QString(), learning);
    QTextDocument document(u"The inmaet went to Zorbistan with the inmaet."_s);
    SpellCheckSession session(&document, dictionary);

    QVERIFY(session.Next());
    QVERIFY(session.Suggestions().contains(u"inmate"_s));
    // Replace changes only the word the session stopped at, which is why the second inmaet is
    // still reported and left in the text.
    session.Replace(u"inmate"_s);
    QVERIFY(session.Next());
    QCOMPARE(session.Word(), u"Zorbistan"_s);
    // Learn writes the word to the learning file at once, one word per line, as the readFile check
    // below shows.
    session.Learn();
    QVERIFY(session.Next());
    QCOMPARE(session.Word(), u"inmaet"_s); // ignored words come again
    QVERIFY(!session.Next());
    QCOMPARE(document.toPlainText(), u"The inmate went to Zorbistan with the inmaet."_s);

    // The learnt word stays for the user's next session.
    QCOMPARE(readFile(learning), QByteArray("Zorbistan\n"));
    // A fresh dictionary on the same file must accept the word, so the learnt list is read back
    // from disk and not only kept in memory.
    HunspellDictionary later(QString(), learning);
    QVERIFY(later.Spelled(u"Zorbistan"_s));
}

void tst_SpellChecker::siteWordList()
{
    QTemporaryDir folder;
    const QString words = folder.filePath(u"American.adm"_s);
    // One word per line; KIVID in capitals counts as spelt, and the near miss Movelogg is still
    // misspelt.
    writeFile(words, "Movelog\nKIVID\n");
    HunspellDictionary dictionary(words, QString());
    QVERIFY(dictionary.Spelled(u"Movelog"_s));
    QVERIFY(dictionary.Spelled(u"KIVID"_s));
    QVERIFY(!dictionary.Spelled(u"Movelogg"_s));
}

void tst_SpellChecker::siteSetUp_data()
{
    QTest::addColumn<bool>("siteHasList");
    QTest::addColumn<bool>("configHasList");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QByteArray>("configList");

    QTest::newRow("copied from the site") << true << false << true << QByteArray("site\n");
    QTest::newRow("never overwritten") << true << true << true << QByteArray("own\n");
    QTest::newRow("none anywhere: program defaults") << false << false << false << QByteArray();
}

void tst_SpellChecker::siteSetUp()
{
    QFETCH(bool, siteHasList);
    QFETCH(bool, configHasList);
    QFETCH(bool, applied);
    QFETCH(QByteArray, configList);

    QTemporaryDir root;
    const QString site = root.filePath(u"Orvik.Cfg"_s);
    const QString config = root.filePath(u"Workstation/Orvik.Cfg"_s);
    // The site folder exists in every row; only whether it holds American.adm varies.
    QDir().mkpath(site);
    if (siteHasList)
        writeFile(site + u"/American.adm"_s, "site\n");
    if (configHasList) {
        QDir().mkpath(config);
        writeFile(config + u"/American.adm"_s, "own\n");
    }

    TAddictSpell3 checker;
    const QString programDefault = checker.LearningDictionary();
    // Returns whether the site set-up was applied: true when either folder has a word list. The
    // site's list is copied only when the workstation folder has none of its own, and only when
    // applied does the checker point its dictionary folder at that folder and write spell.cfg
    // there.
    QCOMPARE(SetUpSiteSpellChecker(checker, config, site, u"OFFICER"_s), applied);
    QVERIFY(QDir(config).exists()); // made when missing
    QCOMPARE(readFile(config + u"/American.adm"_s), configList);
    QCOMPARE(
        checker.LearningDictionary(), applied ? config + u"/OFFICER_sp.adl"_s : programDefault);
    QCOMPARE(checker.DictionaryFolder() == config, applied);
    QCOMPARE(QFile::exists(config + u"/spell.cfg"_s), applied);
    QCOMPARE(checker.ConfigurationID(), applied ? u"OFFICER"_s : QString());
    // The site folder gets nothing of the user's.
    QCOMPARE(QDir(site).entryList(QDir::Files),
        siteHasList ? QStringList { u"American.adm"_s } : QStringList());
}

void tst_SpellChecker::configurationFile_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<bool>("ignoreAllCapitals");
    QTest::addColumn<QByteArray>("fileAfter");

    // With no file, UseConfiguration writes one holding the current options under a section named
    // for the identity; IgnoreWordsWithDigits=true there is the checker's present setting.
    const QByteArray made = "[OFFICER]\nIgnoreAllCapitals=false\nIgnoreWordsWithDigits=true\n";
    QTest::newRow("made with the present settings") << QByteArray() << false << made;
    const QByteArray own = "[OFFICER]\nIgnoreAllCapitals=true\n";
    QTest::newRow("the identity's settings read") << own << true << own;
    const QByteArray other = "; kept as written\n[SOMEONE]\nIgnoreAllCapitals=true\n";
    // A file whose section belongs to another identity is read but left byte for byte as it was,
    // comment line included, and its IgnoreAllCapitals=true is not applied to OFFICER.
    QTest::newRow("another identity's file: read, never written") << other << false << other;
}

void tst_SpellChecker::configurationFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, ignoreAllCapitals);
    QFETCH(QByteArray, fileAfter);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"spell.cfg"_s);
    // An empty byte array in the row means no file exists before the call.
    if (!file.isEmpty())
        writeFile(path, file);
    TAddictSpell3 checker;
    checker.UseConfiguration(path, u"OFFICER"_s);
    QCOMPARE(checker.ConfigurationFile(), path);
    QCOMPARE(checker.ConfigurationID(), u"OFFICER"_s);
    // IgnoreWordsWithDigits, the first field, is true in every row.
    QCOMPARE(checker.Options(), (SpellOptions { true, ignoreAllCapitals }));
    QCOMPARE(readFile(path), fileAfter);
}

void tst_SpellChecker::workstationFolder()
{
    QTemporaryDir home;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    // Points the config home at a temporary folder; the old value is written back before QCOMPARE,
    // because a failing QCOMPARE returns at once and would leave the variable changed for the
    // tests after it.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString folder = WorkstationConfigFolder();
    qputenv("XDG_CONFIG_HOME", before);
    QCOMPARE(folder, home.filePath(u"Orvik.Cfg"_s));
}

void tst_SpellChecker::loginFileName_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain") << u"OFFICER"_s << u"OFFICER"_s;
    QTest::newRow("blanks around") << u" jdoe "_s << u"jdoe"_s;
    // Surrounding blanks are trimmed, and each dot, slash and backslash becomes an underscore, so
    // ../../etc/x gives six underscores, etc, an underscore and x, and the name holds no path
    // separator.
    QTest::newRow("a path") << u"../../etc/x"_s << u"______etc_x"_s;
    QTest::newRow("a domain account") << u"HARROW\\jdoe"_s << u"HARROW_jdoe"_s;
}

void tst_SpellChecker::loginFileName()
{
    QFETCH(QString, login);
    QFETCH(QString, fileName);
    QCOMPARE(LoginFileName(login), fileName);
}

QTEST_MAIN(tst_SpellChecker)
#include "tst_SpellChecker.moc"
