/*
 * Tests the per-record lock files kept in a tempdb folder. Each lock name maps to one file that is
 * held while its holder keeps it locked, and the file can carry a holder row that other instances
 * read. init gives every test a fresh temporary folder. Several EmbeddedLockFiles instances on
 * that folder act as separate holders even within one process, and a forked child shows that
 * killing the holding process frees its lock. Further tests check permissions, file naming,
 * release and release on destruction.
 */
#include "db/EmbeddedLockFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class tst_EmbeddedLockFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondHolderInSameProcessIsRefused();
    void releaseFreesTheName();
    void holderRowIsReadable();
    void namesStayOneFileInsideTheFolder_data();
    void namesStayOneFileInsideTheFolder();
    void distinctNamesGiveDistinctFiles();
    void killedHolderFreesTheLockAtOnce();
    void destructionReleasesEverything();
    void onlyTheOwnerCanOpenLocks();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The tempdb folder is not created here. The tests leave that to EmbeddedLockFiles and then
    // check its mode.
    QString tempdb() const { return m_dir->filePath(QStringLiteral("tempdb")); }
};

void tst_EmbeddedLockFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Whoever can open a lock file can flock it and block the record.
void tst_EmbeddedLockFiles::onlyTheOwnerCanOpenLocks()
{
    EmbeddedLockFiles holder(tempdb());
    const QString name = QStringLiteral("##LOCK-JAIL.MOVELOG.C");
    QVERIFY(holder.tryAcquire(name));
    // Returns the permission bits of a path, or 0xFFFF when stat fails, so a missing path can
    // never match an expected mode.
    const auto mode = [](const QString &path) {
        struct stat status { };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777
                                                                         : 0xFFFF;
    };
    // The folder is owner-only rwx, and each lock file is owner read-write.
    QCOMPARE(mode(tempdb()), 0700u);
    QCOMPARE(mode(holder.pathFor(name)), 0600u);
}

void tst_EmbeddedLockFiles::secondHolderInSameProcessIsRefused()
{
    EmbeddedLockFiles first(tempdb());
    EmbeddedLockFiles second(tempdb());
    const QString name = QStringLiteral("##LOCK-JAIL.Movelog.0ID5PuchpUy18qLdYQlDxm");
    QVERIFY(first.tryAcquire(name));
    // Acquiring the same name again from the same instance is refused, not counted as a second
    // hold.
    QVERIFY(!first.tryAcquire(name));
    QVERIFY(!second.tryAcquire(name));
    // A different name is independent of the held one.
    QVERIFY(second.tryAcquire(name + QLatin1Char('x')));
}

void tst_EmbeddedLockFiles::releaseFreesTheName()
{
    EmbeddedLockFiles first(tempdb());
    EmbeddedLockFiles second(tempdb());
    const QString name = QStringLiteral("##LOCK-JAIL.Movelog.A");
    QVERIFY(first.tryAcquire(name));
    first.release(name);
    // Release deletes the lock file.
    QVERIFY(!QFile::exists(first.pathFor(name)));
    QVERIFY(second.tryAcquire(name));
    // After the release first no longer holds the name, and now that second holds it, first is
    // refused.
    QVERIFY(!first.tryAcquire(name));
}

void tst_EmbeddedLockFiles::holderRowIsReadable()
{
    EmbeddedLockFiles holder(tempdb());
    EmbeddedLockFiles reader(tempdb());
    const QString name = QStringLiteral("##LOCK-JAIL.Movelog.B");
    // With no lock file yet, there is no holder row: an empty optional.
    QVERIFY(!reader.readHolder(name).has_value());
    QVERIFY(holder.tryAcquire(name));
    holder.writeHolder(name, "a longer first row");
    holder.writeHolder(name, "row");
    // The second, shorter write replaces the row entirely, leaving no tail of the longer one.
    QCOMPARE(reader.readHolder(name).value(), QByteArray("row"));
}

void tst_EmbeddedLockFiles::namesStayOneFileInsideTheFolder_data()
{
    QTest::addColumn<QString>("name");
    // Brackets, slashes, dot segments, percent escapes, non-ASCII letters and 400 slashes must
    // each map to one file directly inside tempdb. That file name must be under 255 characters and
    // contain no slash.
    QTest::newRow("bracket") << QStringLiteral("##LOCK-JAIL.Movelog.ab]cd");
    QTest::newRow("slash") << QStringLiteral("##LOCK-JAIL.Movelog.../../etc/passwd");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("percent") << QStringLiteral("%2F");
    QTest::newRow("non-ASCII") << QStringLiteral("##LOCK-JAIL.Bücher.k");
    QTest::newRow("very long") << QStringLiteral("##LOCK-") + QString(400, QLatin1Char('/'));
}

void tst_EmbeddedLockFiles::namesStayOneFileInsideTheFolder()
{
    QFETCH(QString, name);
    EmbeddedLockFiles locks(tempdb());
    QVERIFY(locks.tryAcquire(name));
    const QStringList files = QDir(tempdb()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(locks.pathFor(name)).absolutePath(), QFileInfo(tempdb()).absoluteFilePath());
    QVERIFY(files.first().size() < 255);
    QVERIFY(!files.first().contains(QLatin1Char('/')));
}

void tst_EmbeddedLockFiles::distinctNamesGiveDistinctFiles()
{
    // Escaping must not let two names share a file.
    const QStringList names = { QStringLiteral("a/b"), QStringLiteral("a%2Fb"),
        QStringLiteral("a.b"), QStringLiteral("A.b"), QStringLiteral("a_b") };
    QSet<QString> files;
    for (const QString &name : names)
        files.insert(EmbeddedLockFiles::fileNameFor(name));
    // A raw slash and its percent form, a dot and an underscore, and upper and lower case must
    // each give different file names.
    QCOMPARE(files.size(), names.size());
}

void tst_EmbeddedLockFiles::killedHolderFreesTheLockAtOnce()
{
    const QString name = QStringLiteral("##LOCK-JAIL.Movelog.C");
    // The pipe makes the parent wait until the child holds the lock and has written its holder
    // row.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child acquires the lock, records "child" as holder, reports y or n, then sleeps until
    // killed, keeping its lock open.
    if (child == 0) {
        EmbeddedLockFiles holder(tempdb());
        const char answer = holder.tryAcquire(name) ? 'y' : 'n';
        holder.writeHolder(name, "child");
        (void)!::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child answers.
    QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(answer, 'y');

    EmbeddedLockFiles station(tempdb());
    // Refused while the child lives, yet the holder row the child wrote is readable.
    QVERIFY(!station.tryAcquire(name));
    QCOMPARE(station.readHolder(name).value(), QByteArray("child"));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL gives the child no chance to release. Once it is reaped the lock must be free at
    // once, because the lock goes with the process.
    QVERIFY(station.tryAcquire(name));
}

void tst_EmbeddedLockFiles::destructionReleasesEverything()
{
    const QString name = QStringLiteral("##LOCK-JAIL.Movelog.D");
    {
        EmbeddedLockFiles holder(tempdb());
        QVERIFY(holder.tryAcquire(name));
    }
    EmbeddedLockFiles next(tempdb());
    QVERIFY(next.tryAcquire(name));
}

QTEST_APPLESS_MAIN(tst_EmbeddedLockFiles)
#include "tst_EmbeddedLockFiles.moc"
