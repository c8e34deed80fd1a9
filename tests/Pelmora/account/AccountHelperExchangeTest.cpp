/*
 * Runs a real child process, a patched copy of a scripted helper program, through
 * AccountHelperExchange. The tests check which replies count as success, that a silent child is
 * killed at the time limit, and which copies are refused before anything starts. Each copy gets a
 * pairing record, file permissions and a folder of its own, and a file named "started" in that
 * folder serves as the sign that the process ran. One exchange is boiled down to its data, its
 * failure code and its log lines. The last two tests look at which store is chosen when no helper
 * is found.
 */
#include "account/AccountCredentialVault.h"
#include "account/AccountHelperExchange.h"
#include "account/AccountKeychain.h"
#include "platform/InstallLayout.h"
#include "state/AccountAccess.h"

#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
using pelmora::test::TempDir;
using pelmora::test::TestLog;

namespace {

const QString kExchangeHelperID = QStringLiteral("local.pelmora.test.credentials.v1");

// A copy of the scripted helper in a folder of its own, its pairing record naming the running test program
// unless a case says otherwise.
struct ScriptedHelperCopy {
    // What the pairing record says: this program's digest and the expected identifier, one of the
    // two replaced, or a record that cannot be found under its name.
    enum class Record { paired, otherDigest, otherIdentifier, missing };

    // extraFileMode is added to the usual permissions and folderMode replaces those of the folder,
    // so a case can loosen one without the other.
    explicit ScriptedHelperCopy(Record record = Record::paired, QFile::Permissions extraFileMode = {},
                                mode_t folderMode = 0700)
    {
        // The helper gets a subfolder, so the folder's mode and owner can be changed without
        // touching the temporary directory around it.
        QDir(dir.path()).mkdir(QStringLiteral("libexec"));
        folder = dir.file(QStringLiteral("libexec"));
        path = folder + QStringLiteral("/PelmoraCredentials");
        QFile source(QStringLiteral(PELMORA_SCRIPTED_HELPER));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The program is patched as raw bytes: the record's place is found by the placeholder text
        // compiled into it.
        const qsizetype placeholder = bytes.indexOf("SCRIPTED-PAIRING-PLACEHOLDER");
        EXPECT_GE(placeholder, 0);
        // The wrong digest is 64 zeros, as long as a SHA-256 written in hex, so it is the value
        // that fails to match and not the length.
        const QString digest = record == Record::otherDigest ? QString(64, QLatin1Char('0'))
                                                             : AccountHelperExchange::applicationDigest();
        const QString identifier =
            record == Record::otherIdentifier ? QStringLiteral("local.other.credentials.v1") : kExchangeHelperID;
        QByteArray text = QStringLiteral("{\"CFBundleIdentifier\":\"%1\",\"CFBundleVersion\":\"1\","
                                         "\"PelmoraParentSHA256\":\"%2\"}")
                              .arg(identifier, digest)
                              .toUtf8();
        // Padded with zero bytes to exactly 512, the number of bytes replaced below. Equal lengths
        // keep the rest of the executable at its old offsets; a shorter or longer text would shift
        // it and break the program.
        text.resize(512, '\0');
        bytes.replace(placeholder, 512, text);
        if (record == Record::missing) {
            const qsizetype name = bytes.lastIndexOf(".pelmora.pairing");
            EXPECT_GE(name, 0);
            // The name is 16 characters long, so index 15 is its last one and ".pelmora.pairing"
            // becomes ".pelmora.pairinX". The record's contents stay valid; only the lookup by
            // name fails.
            bytes[name + 15] = 'X';
        }
        QFile copy(path);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
        // Closed before it is run, because Linux refuses to execute a file that is still open for
        // writing.
        copy.close();
        // The base permissions are 0755, which the exchange accepts; adding WriteGroup gives 0775
        // and WriteOther gives 0757.
        copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther | extraFileMode);
        ::chmod(QFile::encodeName(folder).constData(), folderMode);
    }
    bool started() const { return QFile::exists(folder + QStringLiteral("/started")); }

    TempDir dir;
    QString folder;
    QString path;
};

// The helper's answer for a script, or the failure's code; and the keychain log it left.
struct ExchangeOutcome {
    // Empty both after a failure and after a success without data; the failure code tells the two
    // apart.
    std::optional<QByteArray> data;
    QString failure;
    QStringList events;
};

ExchangeOutcome exchangeWith(const ScriptedHelperCopy& helper, const QString& script,
                             const std::optional<QByteArray>& data = std::nullopt, int timeLimitMs = 5000)
{
    // A log for each call, so the events belong to this one exchange.
    TestLog log;
    // The name of the script travels in the constructor's second argument, behind "script:", and
    // decides how the helper behaves.
    AccountHelperExchange exchange(helper.path, QStringLiteral("script:") + script, kExchangeHelperID, timeLimitMs,
                                   &log.log());
    ExchangeOutcome outcome;
    try {
        // The presence of data picks the operation: with data it is a write, without it a read.
        outcome.data = exchange(data ? QStringLiteral("write") : QStringLiteral("read"), data);
    } catch (const AccountFailure& failure) {
        outcome.failure = failure.code;
    }
    // Keeps the level with the event, so a failure reads "vault_access_failed:error"; other events
    // are not collected.
    for (const veltrum::LogRecord& r : log.records(QStringLiteral("keychain"), QStringLiteral("vault_access_failed")))
        outcome.events.append(r.event + QLatin1Char(':') + r.level);
    return outcome;
}

const QString kUnavailable = QStringLiteral("secure_storage_unavailable");
// A failed exchange must log exactly one line; the whole list is compared, so a second record
// would fail the test too.
const QStringList kOneFailureLine = {QStringLiteral("vault_access_failed:error")};

} // namespace

TEST(AccountHelperExchange, FollowsTheReplyRules)
{
    struct Case {
        const char* script;
        std::optional<QByteArray> data; // when it succeeds
        bool fails;
    };
    // Four scripts succeed, but just "stored" brings data; the other three mean that no item
    // exists. The rest must all end in the same failure code, whatever went wrong in the child.
    const QList<Case> cases = {
        {"stored", QByteArray("abcd"), false},
        {"no-data", std::nullopt, false},
        {"data-not-text", std::nullopt, false},
        {"no-item-exit-1", std::nullopt, false},
        {"exit-1", std::nullopt, true},
        {"refused", std::nullopt, true},
        {"silent", std::nullopt, true},
        {"array", std::nullopt, true},
        {"status-text", std::nullopt, true},
        {"status-half", std::nullopt, true},
        {"unpadded", std::nullopt, true},
        {"not-base64", std::nullopt, true},
        {"crash", std::nullopt, true},
    };
    const ScriptedHelperCopy helper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ExchangeOutcome outcome = exchangeWith(helper, QString::fromLatin1(c.script));
        EXPECT_EQ(outcome.failure, c.fails ? kUnavailable : QString());
        EXPECT_EQ(outcome.data, c.data);
        EXPECT_EQ(outcome.events, c.fails ? kOneFailureLine : QStringList());
    }
    // Checked once after the loop, as the copy is shared; it shows that the marker file does
    // appear when the helper runs, which the refusal tests rely on.
    EXPECT_TRUE(helper.started());
}

TEST(AccountHelperExchange, StartsTheHelperWithoutTheLoadersVariables)
{
    // Set in this process, since a child inherits the environment unless it is filtered. The
    // "environment" script makes the check on the child's side, and success is its verdict.
    qputenv("LD_PELMORA_EXCHANGE_TEST", "1");
    const ScriptedHelperCopy helper;
    const ExchangeOutcome outcome = exchangeWith(helper, QStringLiteral("environment"));
    // Removed again before the check, so the variable does not reach helpers started by later
    // tests.
    qunsetenv("LD_PELMORA_EXCHANGE_TEST");
    EXPECT_EQ(outcome.failure, QString());
}

TEST(AccountHelperExchange, KillsAndReapsAHelperThatNeverAnswers)
{
    const ScriptedHelperCopy helper;
    QElapsedTimer timer;
    timer.start();
    // The limit is 300 ms. The bound of 3000 ms below leaves room for a slow machine but stays
    // under the 5000 ms default, so an exchange that ignored the given limit would be noticed.
    const ExchangeOutcome outcome = exchangeWith(helper, QStringLiteral("hang"), std::nullopt, 300);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(outcome.failure, kUnavailable);
    EXPECT_EQ(outcome.events, kOneFailureLine);
    // Proves that a running process was stopped, and not that the start was refused.
    EXPECT_TRUE(helper.started());
    // No child of ours is left, not even a zombie.
    errno = 0;
    // With WNOHANG a child still running gives 0 and an unreaped one gives its process id; only
    // when no child exists at all is the result -1 with ECHILD.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(AccountHelperExchange, StartsNothingForAnUnpairedHelperOrAnOverLargeRequest)
{
    struct Case {
        const char* name;
        ScriptedHelperCopy::Record record;
        QFile::Permissions extraFileMode;
        mode_t folderMode;
        // Zero stands for a read without data; any other size makes the exchange a write.
        qsizetype dataBytes;
    };
    // Each case departs from the accepted setup in one point, so a refusal can be put down to that
    // point. The first keeps the pairing intact and sends 1024 x 1024 = 1048576 bytes instead.
    const QList<Case> cases = {
        {"paired, request over the limit", ScriptedHelperCopy::Record::paired, {}, 0700, 1048576},
        {"group-writable helper", ScriptedHelperCopy::Record::paired, QFile::WriteGroup, 0700, 0},
        {"world-writable helper", ScriptedHelperCopy::Record::paired, QFile::WriteOther, 0700, 0},
        {"world-writable folder", ScriptedHelperCopy::Record::paired, {}, 0777, 0},
        {"no pairing record", ScriptedHelperCopy::Record::missing, {}, 0700, 0},
        {"record naming another program", ScriptedHelperCopy::Record::otherDigest, {}, 0700, 0},
        {"record naming another helper id", ScriptedHelperCopy::Record::otherIdentifier, {}, 0700, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, because a marker file left by an earlier start would spoil the
        // check that nothing ran.
        const ScriptedHelperCopy helper(c.record, c.extraFileMode, c.folderMode);
        const std::optional<QByteArray> data =
            c.dataBytes ? std::optional<QByteArray>(QByteArray(c.dataBytes, 'x')) : std::nullopt;
        const ExchangeOutcome outcome = exchangeWith(helper, QStringLiteral("stored"), data);
        EXPECT_EQ(outcome.failure, kUnavailable);
        EXPECT_EQ(outcome.events, kOneFailureLine);
        EXPECT_FALSE(helper.started());
        ::chmod(QFile::encodeName(helper.folder).constData(), 0700);
    }
    // The same copy, left as made, is started.
    const ScriptedHelperCopy helper;
    // Without this check the refusals above could pass merely because no copy is able to start.
    EXPECT_EQ(exchangeWith(helper, QStringLiteral("stored")).data, QByteArray("abcd"));
    EXPECT_TRUE(helper.started());
}

TEST(AccountHelperExchange, StartsNothingThatBelongsToAnotherUser)
{
    // Only a privileged process may give a file to another user, so the test is skipped for
    // everyone else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file another user owns needs root";
    // The test runs as root here, so the number only has to differ from 0.
    constexpr uid_t kNobody = 65534;
    // One thing changes owner in each round, the helper file first and then its folder alone, so
    // each ownership check is shown by itself.
    for (const bool folderToo : {false, true}) {
        SCOPED_TRACE(folderToo ? "the helper's folder" : "the helper");
        const ScriptedHelperCopy helper;
        // A group of -1 tells chown to leave the group alone, so the owner is the only difference.
        ASSERT_EQ(::chown(QFile::encodeName(folderToo ? helper.folder : helper.path).constData(), kNobody,
                          static_cast<gid_t>(-1)),
                  0);
        const ExchangeOutcome outcome = exchangeWith(helper, QStringLiteral("stored"));
        EXPECT_EQ(outcome.failure, kUnavailable);
        EXPECT_FALSE(helper.started());
    }
}

TEST(AccountCredentialVault, WithoutAHelperBesideTheProgramTheInProcessStoreIsUsed)
{
    // A precondition of the test, not its result: with a helper beside the test program a
    // different store would be chosen.
    ASSERT_FALSE(QFile::exists(AccountCredentialVault::helperPath()));
    const std::shared_ptr<AccountCredentialStore> store =
        AccountCredentialVault::bundled(QStringLiteral("https://accounts.example"));
    // The choice is visible only in the type behind the interface, hence the cast; nothing is read
    // or written through the store.
    EXPECT_NE(dynamic_cast<AccountKeychain*>(store.get()), nullptr);
}

TEST(AccountCredentialVault, AnInstalledTreeWithoutItsHelperFailsEveryExchange)
{
    // bin/ beside share/<install name> is an installation (or the build tree); its helper was removed.
    struct Layout {
        const char* name;
        // Whether share/<install name> exists beside bin/. This alone separates a lone program,
        // which may use the in-process store, from an installation, where a missing helper must be
        // reported and not quietly replaced by another store.
        bool sharedFiles;
        bool inProcess;
    };
    for (const Layout& layout : {Layout{"program copied alone", false, true}, Layout{"installed tree", true, false}}) {
        SCOPED_TRACE(layout.name);
        TempDir prefix;
        QDir(prefix.path()).mkpath(QStringLiteral("bin"));
        if (layout.sharedFiles)
            QDir(prefix.path()).mkpath(QStringLiteral("share/") + InstallLayout::name());
        TestLog log;
        const std::shared_ptr<AccountCredentialStore> store = AccountCredentialVault::bundledFor(
            prefix.file(QStringLiteral("bin")), QStringLiteral("https://accounts.example"), &log.log());
        // Fatal on a mismatch, since the exchanges below would otherwise go through the wrong kind
        // of store.
        ASSERT_EQ(dynamic_cast<AccountKeychain*>(store.get()) != nullptr, layout.inProcess);
        // For the in-process store the choice is all that is checked, so the test makes no read or
        // write through it.
        if (layout.inProcess)
            continue;
        for (const bool writing : {false, true}) {
            // Stays empty when nothing is thrown, so a silent success fails the comparison below.
            QString failure;
            try {
                if (writing)
                    store->write(AccountCredentials{});
                else
                    store->read();
            } catch (const AccountFailure& f) {
                failure = f.code;
            }
            EXPECT_EQ(failure, kUnavailable) << (writing ? "write" : "read");
        }
        // One record for the read and one for the write: a missing helper is logged on every
        // exchange, not just on the first.
        EXPECT_EQ(log.records(QStringLiteral("keychain"), QStringLiteral("vault_access_failed")).size(), 2);
    }
}
