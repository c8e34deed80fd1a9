/*
 * Checks how an identifier is parsed from text, written back in both letter cases, ordered and
 * generated. Parsing yields an optional value, so good input is asserted before it is used and bad
 * input has to come back empty.
 */
#include "support/Uuid.h"

#include <gtest/gtest.h>

using veltrum::Uuid;

TEST(Uuid, ParsesEitherCaseAndWritesBoth)
{
    const auto id = Uuid::parse(u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->upper(), QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(id->lower(), QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    // The buffer starts with a quote so that the check shows appendLower adding to what is there
    // instead of replacing it.
    QByteArray bytes = "\"";
    id->appendLower(bytes);
    EXPECT_EQ(bytes, QByteArray("\"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    EXPECT_EQ(Uuid::parse(id->upper()), id);
    // Stored bytes read without decoding them first.
    EXPECT_EQ(Uuid::parse(QLatin1StringView("0A1B2C3D-4e5f-6071-8293-A4B5C6D7E8F9")), id);
}

TEST(Uuid, RefusesAnythingButThe36CharacterForm)
{
    const char16_t* bad[] = {
        u"",
        u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
        u"0A1B2C3D4E5F607182 93A4B5C6D7E8F9XXXX",
        u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
        u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9A",
        u"0A1B2C3D-4E5F-6071-8293_A4B5C6D7E8F9",
        u"0A1B2C3G-4E5F-6071-8293-A4B5C6D7E8F9",
        u" 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
        u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F\uFF19",
        // Characters whose low byte is a digit or a hyphen.
        u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F\u0139",
        u"0A1B2C3D\u012D4E5F-6071-8293-A4B5C6D7E8F9",
    };
    for (const char16_t* text : bad) {
        const QString string = QString::fromUtf16(text);
        EXPECT_FALSE(Uuid::parse(string)) << string.toStdString();
        // The UTF-8 bytes are read as Latin-1, so a character above U+007F becomes several: the
        // final U+FF19 turns a 36-character text into one of 38.
        const QByteArray utf8 = string.toUtf8();
        EXPECT_FALSE(Uuid::parse(QLatin1StringView(utf8))) << string.toStdString();
    }
}

TEST(Uuid, OrderFollowsTheUpperCaseText)
{
    QList<Uuid> ids;
    for (int i = 0; i < 200; ++i)
        ids.append(Uuid::generate());
    std::sort(ids.begin(), ids.end());
    // Strict less-than fails on equal neighbours too, so this also needs the 200 ids to be
    // distinct.
    for (qsizetype i = 1; i < ids.size(); ++i)
        EXPECT_LT(ids[i - 1].upper(), ids[i].upper());
}

TEST(Uuid, GeneratedIdsAreVersion4AndDistinct)
{
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    EXPECT_NE(a, b);
    // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and another hyphen come before
    // it.
    EXPECT_EQ(a.upper()[14], QLatin1Char('4'));
    EXPECT_FALSE(a.isNull());
    EXPECT_TRUE(Uuid().isNull());
}
