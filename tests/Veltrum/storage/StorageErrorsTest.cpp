/*
 * Pins down the wording that storage failures give to people and to the log. Errors are built
 * through the named factories of DatabaseError, StoreError and BackupError, then read back through
 * cause(), description(), what() and the free function describe(), and compared with literal text.
 * The expected sentences are written out here, so a change of wording in the error types has to be
 * matched in these tables. No database or file is opened: result codes are passed in as plain
 * numbers, and the tests share no state and can run in any order.
 */
#include "StorageTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace veltrum;

namespace {

// A failed operation names its cause in words and says once what was kept; the number is for the log.
TEST(StorageErrors, FailedOperationsNameTheirCause)
{
    // SQLite keeps the primary result code in the low byte and extra detail above it.
    // SQLITE_CORRUPT_INDEX is 779, or 3 * 256 + 11, and 11 is SQLITE_CORRUPT, so both rows expect
    // the same sentence. The last two rows cover the fallback: a constraint failure and 0, which
    // is no failure code at all, both get the general sentence.
    const struct {
        int code;
        const char* cause;
    } cases[] = {
        {SQLITE_NOTADB, "The data file is not a database Pelmora can read."},
        {SQLITE_CORRUPT, "The database is damaged."},
        {SQLITE_CORRUPT_INDEX, "The database is damaged."},
        {SQLITE_FULL, "The disk is full."},
        {SQLITE_READONLY, "The database is read-only, so it cannot be changed."},
        {SQLITE_READONLY_DBMOVED, "The database is read-only, so it cannot be changed."},
        {SQLITE_PERM, "The database is read-only, so it cannot be changed."},
        {SQLITE_BUSY, "The database is locked by another program."},
        {SQLITE_LOCKED, "The database is locked by another program."},
        {SQLITE_CANTOPEN, "The database file could not be opened."},
        {SQLITE_IOERR_WRITE, "The disk could not read or write the database."},
        {SQLITE_NOMEM, "There was not enough memory for the database."},
        {SQLITE_CONSTRAINT_UNIQUE, "The database operation failed."},
        {0, "The database operation failed."},
    };
    for (const auto& c : cases) {
        // Adds the result code to the failure message, since the checks below read the same for
        // each row.
        SCOPED_TRACE(c.code);
        const DatabaseError error = DatabaseError::operation(c.code);
        EXPECT_EQ(error.cause(), QString::fromUtf8(c.cause));
        // The match is exact, so the preserved-data sentence must follow the cause once, after a
        // single space.
        EXPECT_EQ(error.description(), QString::fromUtf8(c.cause) + " Your previous data has been preserved.");
        // Still catches the library's name if it is added to both the table and the error text,
        // where the two checks above would agree with each other.
        EXPECT_FALSE(error.description().contains(QStringLiteral("SQLite")));
        // The log keeps the full extended code, not just the primary one: 779 gives "SQLite 779:
        // The database is damaged."
        EXPECT_EQ(describe(error), QStringLiteral("SQLite %1: %2").arg(c.code).arg(QString::fromUtf8(c.cause)));
    }
    // The other errors log what they show, and their cause leaves out what was kept.
    EXPECT_EQ(describe(DatabaseError::invalidData()), DatabaseError::invalidData().description());
    EXPECT_EQ(DatabaseError::verificationFailed().cause(), QStringLiteral("Database verification failed."));
    EXPECT_EQ(StoreError::duplicateIdentifiers().cause(), QStringLiteral("The data contains duplicate identifiers."));
    // Here the cause is the whole description, including the words about the file on disk not
    // being overwritten.
    EXPECT_EQ(StoreError::changedOnDisk().cause(), StoreError::changedOnDisk().description());
}

TEST(StorageErrors, DescriptionsAreTheFixedSentences)
{
    // Numbers passed to a factory must show up unchanged in the text, even a negative version such
    // as -1. The 2067 in the first row is SQLITE_CONSTRAINT_UNIQUE, 8 * 256 + 19.
    const struct {
        QString description;
        const char* expected;
    } cases[] = {
        {DatabaseError::operation(2067).description(),
         "The database operation failed. Your previous data has been preserved."},
        {DatabaseError::unsupportedSchema(5).description(),
         "This database uses unsupported schema 5. Update Pelmora before opening it."},
        {DatabaseError::invalidData().description(),
         "The data contains an invalid title, date, identifier, or relationship. Your previous data has been "
         "preserved."},
        {DatabaseError::identityMismatch().description(),
         "This database belongs to a different space or server. It has not been opened."},
        {DatabaseError::verificationFailed().description(),
         "Database verification failed. Your original data has been preserved."},
        {StoreError::unsupportedVersion(3).description(),
         "This file uses unsupported data version 3. The file has been preserved."},
        {StoreError::unsupportedVersion(-1).description(),
         "This file uses unsupported data version -1. The file has been preserved."},
        {StoreError::notLoaded().description(),
         "Data could not be loaded. Saving is disabled to protect the original file."},
        {StoreError::changedOnDisk().description(),
         "The data file changed outside Pelmora. Your edits are still in memory; the file on disk has not been "
         "overwritten."},
        {StoreError::missingPrimaryWithBackup().description(),
         "tasks.json is missing, but a backup exists. Restore a copy of tasks.backup.json as tasks.json, then retry."},
        {StoreError::duplicateIdentifiers().description(),
         "The data contains duplicate identifiers. The file has been preserved."},
        {StoreError::databaseInUse().description(),
         "Another program is still writing to the database, so it was not replaced. Close that program, then "
         "retry. Your data has been preserved."},
        {StoreError::noDatabase().description(),
         "This data is kept in a single file, not in a database, so there is no database to back up. Export a "
         "backup file instead; the file has been preserved."},
        {BackupError::unsupportedVersion(3).description(),
         "This backup uses unsupported data version 3. Its contents have not been changed."},
        {BackupError::invalidFormat().description(),
         "This file is not a valid Pelmora backup. Its contents have not been changed."},
        {BackupError::duplicateIdentifiers().description(),
         "This backup contains duplicate task, project, or subtask identifiers."},
        {BackupError::invalidDueDate().description(),
         "A task has an invalid due date. Backup dates must use YYYY-MM-DD and be valid calendar dates."},
        {BackupError::invalidDueTime().description(),
         "A task has an invalid due time. Times must use HH:MM and have a due date."},
        {BackupError::missingProject().description(), "A task refers to a project that is missing from this backup."},
        {BackupError::blankProjectName().description(), "A project in this backup has an empty name."},
        {BackupError::protectedDestination().description(),
         "Choose a different export location. Pelmora's live data and automatic backup cannot be overwritten by an "
         "export."},
        {BackupError::notFileURL().description(), "Choose a file on this Mac or a connected drive."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.description, QString::fromUtf8(c.expected));
    // Compares characters, not pointers. The temporary error lives until the comparison ends, so
    // the pointer from what() must not be stored for use after that.
    EXPECT_STREQ(StoreError::notLoaded().what(),
                 "Data could not be loaded. Saving is disabled to protect the original file.");
}

TEST(StorageErrors, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(BackupError::unsupportedVersion(3), BackupError::unsupportedVersion(3));
    EXPECT_NE(BackupError::unsupportedVersion(3), BackupError::unsupportedVersion(4));
    // 517 is 2 * 256 + 5, so it shares primary code 5 (SQLITE_BUSY) with the other side. Equality
    // has to use the full code; comparing low bytes would make these two equal.
    EXPECT_NE(DatabaseError::operation(5), DatabaseError::operation(517));
    // Neither factory takes a value, so the kind of error alone must tell them apart.
    EXPECT_NE(StoreError::notLoaded(), StoreError::changedOnDisk());
}

} // namespace
