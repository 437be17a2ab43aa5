#pragma once

#include "alerts/MoveFacts.h"

class SqlConnection;

namespace alerts {

// What the move policy reads, over the JAIL connection the station's store
// writes on, so that a check made inside the store's write transaction sees
// what that transaction sees. Reads only; `hold` locks rows (SELECT ... FOR
// UPDATE, UPDLOCK) and needs the write transaction open. Owns no
// connection.
class MoveFactsReader final : public IMoveFacts {
public:
    explicit MoveFactsReader(SqlConnection &jail);

    QList<SeparationPair> pairsNaming(const QString &bookNo, const QString &kivid) override;
    QList<roll::CustodyRow> inCustody(const SeparatedBooking &booking) override;
    roll::LocationRules locationRules() override;
    QHash<QString, int> checkedIn(const QStringList &locations) override;
    void hold(const QStringList &pairKeys, const QStringList &locations) override;

private:
    SqlConnection &m_jail;
};

} // namespace alerts
