/*
 * Checks the two independent flags that AccountClient::passwordRules returns for a password and an
 * address: one for the length, one for not being a common password or the address itself. The
 * first two tests run tables of cases, each looking at one flag, and the second also compares both
 * flags at once. The last test goes through the built-in list and ties the two rules together:
 * each entry is long enough and is refused by the second rule alone.
 */
#include "account/AccountClient.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace pelmora;

namespace {

QString repeated(const QString& unit, int times)
{
    return unit.repeated(times);
}

} // namespace

TEST(PasswordRules, LengthCountsScalarsAfterComposition)
{
    // Unlike all the passwords below; only the length flag is looked at here.
    const QString email = QStringLiteral("ana@example.com");
    struct Case {
        const char* name;
        QString password;
        bool length;
    };
    // Both limits are inclusive: 8 and 128 scalars pass, 7 and 129 do not. The later cases
    // separate scalars from the other ways to count: six letters plus q and its accent make 8 and
    // pass, while four emoji are 8 UTF-16 units but only 4 scalars and fail.
    const QList<Case> cases = {
        {"empty", QString(), false},
        {"7 letters", repeated(QStringLiteral("k"), 7), false},
        {"8 letters", repeated(QStringLiteral("k"), 8), true},
        {"128 letters", repeated(QStringLiteral("k"), 128), true},
        {"129 letters", repeated(QStringLiteral("k"), 129), false},
        // e + combining acute composes to one scalar: 8 typed code points are 7 scalars after NFC.
        {"combining accent composes", repeated(QStringLiteral("k"), 6) + QStringLiteral("e\u0301"), false},
        {"combining accent, 8 after composing", repeated(QStringLiteral("k"), 7) + QStringLiteral("e\u0301"), true},
        // A combining mark without a precomposed form stays two scalars.
        {"no precomposed form", repeated(QStringLiteral("k"), 6) + QStringLiteral("q\u0301"), true},
        // Four emoji are eight UTF-16 units but four scalars.
        {"emoji count once each", repeated(QStringLiteral("\U0001F600"), 4), false},
        {"emoji pairs reach 8 scalars", repeated(QStringLiteral("\U0001F600"), 8), true},
        {"128 emoji are 256 units", repeated(QStringLiteral("\U0001F600"), 128), true},
        {"129 emoji", repeated(QStringLiteral("\U0001F600"), 129), false},
        // A flag is one grapheme of two scalars.
        {"four flags are eight scalars", repeated(QStringLiteral("\U0001F1EF\U0001F1F5"), 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountClient::passwordRules(c.password, email).length, c.length);
    }
}

TEST(PasswordRules, CommonPasswordsAndTheAddressFailTheSecondRule)
{
    // Blanks, a line break and capitals are there on purpose: the address is trimmed and compared
    // without regard to case.
    const QString email = QStringLiteral("  Ana.Lee@Example.com\n");
    struct Case {
        const char* name;
        QString password;
        QString email;
        bool common; // true: the rule is met
    };
    // The password must match as a whole and is never trimmed, so a leading space is enough to
    // meet the rule, while the address loses its surrounding white space, U+3000 and U+00A0
    // included. Both are brought to one composed form, so e with a combining accent equals a
    // precomposed capital. A blank address becomes empty and then equals an empty password, which
    // is why that pair fails but an empty password with a real address does not.
    const QList<Case> cases = {
        {"list entry", QStringLiteral("sunshine"), email, false},
        {"list entry in upper case", QStringLiteral("SunSHINE"), email, false},
        {"list entry of digits", QStringLiteral("12345678"), email, false},
        {"entry plus one character", QStringLiteral("sunshine!"), email, true},
        {"entry plus a digit that is itself listed", QStringLiteral("password1"), email, false},
        {"entry inside a longer password", QStringLiteral("mysunshine2"), email, true},
        {"entry with a space", QStringLiteral(" sunshine"), email, true},
        {"uncommon", QStringLiteral("correct horse battery"), email, true},
        {"the address, other case, trimmed", QStringLiteral("ana.lee@example.COM"), email, false},
        {"the address with accents in other forms", QStringLiteral("jose\u0301@EXAMPLE.com"),
         QStringLiteral("\u3000Jos\u00E9@example.com\t"), false},
        {"the address merely contained", QStringLiteral("ana.lee@example.com1"), email, true},
        {"password with spaces around the address", QStringLiteral(" ana.lee@example.com"), email, true},
        {"empty password, empty address", QString(), QString(), false},
        {"empty password, blank address", QString(), QStringLiteral(" \n\t\u00A0"), false},
        {"empty password, real address", QString(), email, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountClient::passwordRules(c.password, c.email).common, c.common);
    }
    // Both flags come back whatever the other says.
    EXPECT_EQ(AccountClient::passwordRules(QStringLiteral("sunshine"), email),
              (AccountClient::PasswordRules{true, false}));
    // The reverse of the pair above: three letters are too short, yet they are neither listed nor
    // the address.
    EXPECT_EQ(AccountClient::passwordRules(QStringLiteral("abc"), email), (AccountClient::PasswordRules{false, true}));
}

TEST(PasswordRules, EveryListedPasswordPassesTheLengthRuleAlone)
{
    const QStringList& list = AccountClient::commonPasswords();
    // Pins the size, so that adding or dropping an entry has to be done here as well.
    EXPECT_EQ(list.size(), 29);
    // A set drops duplicates, so equal sizes mean that no entry occurs twice.
    EXPECT_EQ(QSet<QString>(list.cbegin(), list.cend()).size(), list.size());
    // \z matches at the very end only, whereas $ would also accept an entry with a line break
    // after it. The lower bound of 8 is that of the length rule: a shorter entry would be refused
    // for its length anyway.
    static const QRegularExpression shape(QStringLiteral("\\A[a-z0-9]{8,11}\\z"));
    for (const QString& entry : list) {
        SCOPED_TRACE(entry.toStdString());
        EXPECT_TRUE(shape.match(entry).hasMatch());
        // With an empty address the second flag can only be false because of the list, as no entry
        // is empty.
        EXPECT_EQ(AccountClient::passwordRules(entry, QString()), (AccountClient::PasswordRules{true, false}));
    }
}
