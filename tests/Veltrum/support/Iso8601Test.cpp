/*
 * Pins how instants turn into timestamp text and back. Each table row pairs a count of seconds
 * since 1970 with its text, and a loop runs the row through the formatter or the parser. The
 * formatting rows cover both ends of the four-digit years, and the parsing rows cover the three
 * fraction modes and near misses that must be refused. The last test joins both directions, so a
 * change to one side that the other doesn't follow shows up there.
 */
#include "support/Iso8601.h"

#include <gtest/gtest.h>

using namespace veltrum;

TEST(Iso8601, FormatsWholeSecondsFlooringTheFraction)
{
    const struct {
        double since1970;
        const char* whole;
        // Fractions such as .999 and .042 have no exact double, yet the text must show just those
        // three digits.
        const char* millis;
    } cases[] = {
        {0.0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {978307200.0, "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.000Z"},
        {1709285400.999, "2024-03-01T09:30:00Z", "2024-03-01T09:30:00.999Z"},
        {951782400.0, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
        {-0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
        {253402300799.0, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
        {-62135596800.0, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {86399.042, "1970-01-01T23:59:59Z", "1970-01-01T23:59:59.042Z"},
        // Past four digits of year.
        {253402300800.0, "10000-01-01T00:00:00Z", "10000-01-01T00:00:00.000Z"},
    };
    // Flooring matters before 1970: -0.5 becomes second 59 of the previous minute plus .500, where
    // cutting toward zero would give 00:00:00.
    for (const auto& c : cases) {
        const Instant t = Instant::fromSecondsSince1970(c.since1970);
        EXPECT_EQ(Iso8601::format(t), QLatin1String(c.whole));
        EXPECT_EQ(Iso8601::formatWithMilliseconds(t), QLatin1String(c.millis));
    }
}

TEST(Iso8601, ParsesStrictly)
{
    const struct {
        const char* text;
        Iso8601::Fraction fraction;
        // Empty means the text must be refused. Offsets are subtracted to reach UTC: 10:30 at
        // +01:00 and 04:00 at -05:30 are both 09:30Z.
        std::optional<double> since1970;
    } cases[] = {
        {"2024-03-01T09:30:00Z", Iso8601::Fraction::none, 1709285400.0},
        {"2024-03-01T10:30:00+01:00", Iso8601::Fraction::none, 1709285400.0},
        {"2024-03-01T04:00:00-05:30", Iso8601::Fraction::none, 1709285400.0},
        {"2024-03-01T09:30:00.250Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01T09:30:00.250Z", Iso8601::Fraction::required, 1709285400.25},
        {"2024-03-01T09:30:00Z", Iso8601::Fraction::required, std::nullopt},
        {"2024-03-01T09:30:00.5Z", Iso8601::Fraction::optional, 1709285400.5},
        {"2024-03-01T09:30:00Z", Iso8601::Fraction::optional, 1709285400.0},
        {"2024-03-01T09:30:00.Z", Iso8601::Fraction::optional, std::nullopt},
        {"2024-03-01t09:30:00Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01T09:30:00z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01 09:30:00Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01T09:30Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01T09:30:00", Iso8601::Fraction::none, std::nullopt},
        {"2024-02-30T09:30:00Z", Iso8601::Fraction::none, std::nullopt},
        {"2023-02-29T00:00:00Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-02-29T00:00:00Z", Iso8601::Fraction::none, 1709164800.0},
        {"2024-03-01T24:00:00Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01T09:30:60Z", Iso8601::Fraction::none, std::nullopt},
        {"2024-03-01T09:30:00Z ", Iso8601::Fraction::none, std::nullopt},
        {"+2024-03-01T09:30:00Z", Iso8601::Fraction::none, std::nullopt},
        {"", Iso8601::Fraction::optional, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Iso8601::parse(QString::fromLatin1(c.text), c.fraction);
        // Stops the test on a mismatch, so a parsed value below guarantees that the expected one
        // is there to dereference.
        ASSERT_EQ(parsed.has_value(), c.since1970.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->secondsSince1970(), *c.since1970) << c.text;
        }
    }
}

TEST(Iso8601, RoundTripsThroughText)
{
    // Whole seconds only, because format drops the fraction and 0.5 would come back as 0.
    for (double s : {0.0, 1.0, 86399.0, 1e9, 1.7e9, -1e9}) {
        const Instant t = Instant::fromSecondsSince1970(s);
        EXPECT_EQ(Iso8601::parse(Iso8601::format(t)), t);
    }
}
