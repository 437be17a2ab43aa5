// What must hold on the site after any stress run, whatever the stations
// went through: one active record per booking, every move a station saw
// saved in the table, no record lock held, the audit trail unbroken and
// matching the table, each database sound, the shared log written back,
// and no pair to be kept apart ever placed at one location.
#pragma once

#include "SharedLogCheck.h"

#include <QStringList>

#include <optional>

class QTextStream;
class SqlConnection;
class StressSite;
struct Tally;

struct SiteInvariants {
    // `log` is the shared log as the run saw it, none where it did not look.
    static SiteInvariants check(SqlConnection &jail, const StressSite &site, const Tally &tally,
        int bookings, bool keepSeparate, std::optional<SharedLogCheck> log);

    // Their lines of the summary.
    void print(QTextStream &out) const;
    bool hold() const;

    QStringList broken; // bookings with other than one active record
    QStringList missing; // saved moves the table lacks
    bool integrityChecked = false;
    QStringList damaged;
    QStringList held; // record locks
    QStringList audited; // what audit verify found
    std::optional<QStringList> together; // pairs ever at one location, with --keep-separate
    std::optional<SharedLogCheck> log;
};

// `findings` joined by `separator`, or `none` for none.
QString listed(const QStringList &findings, const QString &none, const QString &separator);
