#pragma once

#include "support/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// A table that could not be read; line is 1-based.
class StringsTableError : public veltrum::Error {
public:
    StringsTableError(int line, QString reason) : m_line(line), m_reason(std::move(reason)) {}
    int line() const { return m_line; }
    const QString& reason() const { return m_reason; }
    QString description() const override;

private:
    int m_line;
    QString m_reason;
};

// One translation table: UTF-8 text of `"key" = "value";` entries with /* */ and // comments. Quoted texts
// take the escapes \" \\ \n \t \r and \Uxxxx (UTF-16 units; a surrogate pair is written as two).
class StringsTable {
public:
    struct Entry {
        QString key;
        QString value;
        int line = 0;
    };

    StringsTable() = default;

    // Throws StringsTableError for anything that is not such a table: bad UTF-8, a missing quote, "=" or
    // ";", an unknown escape, a lone surrogate, an unterminated comment.
    static StringsTable parse(const QByteArray& bytes);

    // Every entry in file order, duplicates included.
    const QList<Entry>& entries() const { return m_entries; }
    // Keys written more than once, in order of their second appearance. The last entry wins on lookup.
    const QStringList& duplicateKeys() const { return m_duplicates; }

    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const { return m_index.contains(key); }
    qsizetype size() const { return m_index.size(); }

    // Drops one key from lookups (entries() keeps it), for entries that may not be used.
    void remove(const QString& key) { m_index.remove(key); }

private:
    QList<Entry> m_entries;
    QStringList m_duplicates;
    QHash<QString, QString> m_index;
};

} // namespace pelmora
