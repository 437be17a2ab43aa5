/*
 * Checks that the system readers behind a crash report's machine lines give real values on the
 * machine running the test. Each data row of readsThisMachine is a predicate that calls one reader
 * and checks it; readsThisProcess checks the readers that describe this running process.
 */
#include "platform/crash/MachineFacts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <functional>

// The facts a crash report lists come from the operating system's own
// tables; a parse that no longer matches them leaves the report's lines empty.
class tst_MachineFacts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsThisMachine_data()
    {
        QTest::addColumn<std::function<bool()>>("known");
        QTest::newRow("total memory")
            << std::function<bool()>([] { return MachineFacts::totalMemoryBytes() > 0; });
        // Available memory must be positive and no more than the total.
        QTest::newRow("available memory, at most the total") << std::function<bool()>([] {
            const qint64 available = MachineFacts::availableMemoryBytes();
            return available > 0 && available <= MachineFacts::totalMemoryBytes();
        });
        QTest::newRow("processor") << std::function<bool()>([] {
            const MachineFacts::Processor processor = MachineFacts::processor();
            return processor.count > 0 && !processor.model.isEmpty();
        });
        // Every named server must be non-empty and contain no blank; an empty list passes.
        QTest::newRow("DNS servers named by address") << std::function<bool()>([] {
            for (const QString &server : MachineFacts::network().dnsServers) {
                if (server.isEmpty() || server.contains(u' '))
                    return false;
            }
            return true;
        });
    }
    void readsThisMachine()
    {
        QFETCH(std::function<bool()>, known);
        QVERIFY(known());
    }

    void readsThisProcess()
    {
        // Canonical paths, so a symbolic link to the program still compares equal.
        const QString program
            = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        bool mapped = false;
        for (const MachineFacts::MappedFile &file : MachineFacts::mappedFiles()) {
            // Each mapped file, not only the program, must have a base address.
            mapped = mapped || QFileInfo(file.path).canonicalFilePath() == program;
            QVERIFY2(!file.baseAddress.isEmpty(), qPrintable(file.path));
        }
        QVERIFY2(mapped, qPrintable(program));

        const QString self = QString::number(QCoreApplication::applicationPid());
        bool listed = false;
        // Process ids are compared as strings with this pid, and the entry must also have a name.
        for (const MachineFacts::Process &process : MachineFacts::processes())
            listed = listed || (process.id == self && !process.name.isEmpty());
        QVERIFY(listed);

        // The start time is read as an ISO date and must be valid and not in the future.
        const QDateTime started
            = QDateTime::fromString(MachineFacts::processStartTime(), Qt::ISODate);
        QVERIFY(started.isValid());
        QVERIFY(started <= QDateTime::currentDateTime());
    }
};

QTEST_GUILESS_MAIN(tst_MachineFacts)
#include "tst_MachineFacts.moc"
