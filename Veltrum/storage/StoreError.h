#pragma once

#include "support/Error.h"

#include <QString>

namespace veltrum {

// The error of the task store; its description is the sentence of a failed load or save.
class StoreError : public Error {
public:
    // In declaration order.
    enum class Kind {
        unsupportedVersion,
        notLoaded,
        changedOnDisk,
        missingPrimaryWithBackup,
        duplicateIdentifiers,
        // The database's write-ahead log holds transactions that no copy kept: another program still
        // writes it, so it is not replaced.
        databaseInUse,
        // A database backup asked of a store that keeps its data in one file.
        noDatabase,
    };

    static StoreError unsupportedVersion(qint64 version) { return StoreError(Kind::unsupportedVersion, version); }
    static StoreError notLoaded() { return StoreError(Kind::notLoaded); }
    static StoreError changedOnDisk() { return StoreError(Kind::changedOnDisk); }
    static StoreError missingPrimaryWithBackup() { return StoreError(Kind::missingPrimaryWithBackup); }
    static StoreError duplicateIdentifiers() { return StoreError(Kind::duplicateIdentifiers); }
    static StoreError databaseInUse() { return StoreError(Kind::databaseInUse); }
    static StoreError noDatabase() { return StoreError(Kind::noDatabase); }

    Kind kind() const { return m_kind; }
    // The version of `unsupportedVersion`, else 0.
    qint64 version() const { return m_version; }

    QString description() const override;
    QString cause() const override;

    friend bool operator==(const StoreError& a, const StoreError& b)
    {
        return a.m_kind == b.m_kind && a.m_version == b.m_version;
    }

private:
    explicit StoreError(Kind kind, qint64 version = 0) : m_kind(kind), m_version(version) {}

    Kind m_kind;
    qint64 m_version;
};

} // namespace veltrum
