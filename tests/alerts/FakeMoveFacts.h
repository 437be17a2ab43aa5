#pragma once

#include "alerts/MoveFacts.h"

// The site as the move policy reads it, in memory: pairs, the bookings in
// custody (with their KIVID) and their records, location rules; and what
// was held.
class FakeMoveFacts final : public alerts::IMoveFacts {
public:
    struct Booked {
        QString kivid;
        roll::CustodyRow row;
    };

    QList<alerts::SeparationPair> pairs;
    QList<Booked> custody;
    QList<roll::LocationRule> rules;
    // Each hold: the pair keys, then the locations.
    QList<std::pair<QStringList, QStringList>> holds;

    QList<alerts::SeparationPair> pairsNaming(const QString &bookNo, const QString &kivid) override
    {
        QList<alerts::SeparationPair> found;
        for (const alerts::SeparationPair &pair : std::as_const(pairs)) {
            if (pair.first.names(bookNo, kivid) || pair.second.names(bookNo, kivid))
                found << pair;
        }
        return found;
    }

    QList<roll::CustodyRow> inCustody(const alerts::SeparatedBooking &booking) override
    {
        QList<roll::CustodyRow> found;
        for (const Booked &booked : std::as_const(custody)) {
            if (booking.names(booked.row.inmate.bookNo, booked.kivid))
                found << booked.row;
        }
        return found;
    }

    roll::LocationRules locationRules() override { return roll::LocationRules(rules); }

    QHash<QString, int> checkedIn(const QStringList &locations) override
    {
        QHash<QString, int> counts;
        for (const Booked &booked : std::as_const(custody)) {
            const std::optional<roll::Whereabouts> &where = booked.row.record;
            if (where && where->checkedIn() && locations.contains(where->location))
                ++counts[where->location];
        }
        return counts;
    }

    void hold(const QStringList &pairKeys, const QStringList &locations) override
    {
        holds.append({ pairKeys, locations });
    }
};
