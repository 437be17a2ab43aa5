#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace audit {

// One member of an audit row's Changes text: a column with its audited
// values before and after ({"Location": ["INTAKE", "COURT"]}), or a plain
// text member (a chain break's {"found": "..."}), kept in `after`. None is a
// null.
struct ChangesMember {
    QString name;
    bool pair = false;
    std::optional<QString> before;
    std::optional<QString> after;

    friend bool operator==(const ChangesMember &, const ChangesMember &) = default;
};

// Reads the Changes text of an audit row back exactly as its writer (the
// program's CompactJson or the server's to_json) wrote it: every character
// that was not escaped is taken as it stands, a byte-order mark at the start
// of a value included, and every escape is undone. Nothing when the text is
// not an object of such members.
std::optional<QList<ChangesMember>> readChanges(QStringView text);

// The same, handing each member to `take` as it is read; false when the
// text turns out not to be such an object (`take` may have had some).
bool readChanges(QStringView text, const std::function<void(ChangesMember &&)> &take);

} // namespace audit
