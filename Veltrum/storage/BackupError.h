/*
 * Defines the error that refuses a backup, held as a kind and a version number. The constructor is
 * private, so errors are made through the named static functions; callers tell them apart by
 * kind() and show description().
 */
#pragma once

#include "support/Error.h"

#include <QString>

namespace veltrum {

// The error of reading and writing backup files, and of a refused database copy destination.
class BackupError : public Error {
public:
    // In declaration order.
    enum class Kind {
        unsupportedVersion,
        // Also stands for parser and decoder errors met while reading a backup.
        invalidFormat,
        duplicateIdentifiers,
        invalidDueDate,
        // Covers a malformed time and also a time on a task that has no due day.
        invalidDueTime,
        missingProject,
        blankProjectName,
        protectedDestination,
        notFileURL,
    };

    static BackupError unsupportedVersion(qint64 version) { return BackupError(Kind::unsupportedVersion, version); }
    static BackupError invalidFormat() { return BackupError(Kind::invalidFormat); }
    static BackupError duplicateIdentifiers() { return BackupError(Kind::duplicateIdentifiers); }
    static BackupError invalidDueDate() { return BackupError(Kind::invalidDueDate); }
    static BackupError invalidDueTime() { return BackupError(Kind::invalidDueTime); }
    static BackupError missingProject() { return BackupError(Kind::missingProject); }
    static BackupError blankProjectName() { return BackupError(Kind::blankProjectName); }
    static BackupError protectedDestination() { return BackupError(Kind::protectedDestination); }
    static BackupError notFileURL() { return BackupError(Kind::notFileURL); }

    Kind kind() const { return m_kind; }
    // The version of `unsupportedVersion`, else 0.
    qint64 version() const { return m_version; }

    QString description() const override;

    // The version counts too: unsupportedVersion(3) and unsupportedVersion(4) differ. Kinds
    // without a version hold 0, so for them the kind alone decides.
    friend bool operator==(const BackupError& a, const BackupError& b)
    {
        return a.m_kind == b.m_kind && a.m_version == b.m_version;
    }

private:
    explicit BackupError(Kind kind, qint64 version = 0) : m_kind(kind), m_version(version) {}

    Kind m_kind;
    qint64 m_version;
};

} // namespace veltrum
