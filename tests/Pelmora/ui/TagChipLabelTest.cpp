/*
 * Checks the chip that shows a tag's value, and optionally the tag's name, on a tinted background.
 * The tests look at what the chip would show through shownText(), toolTip() and tint(), and at
 * painted pixels where the colour itself matters. Texts are laid out for the chip's current width,
 * so a test resizes the chip before reading them. The last test renders a gallery of chips in both
 * colour schemes for people to look at, and checks only that the picture was saved.
 */
#include "ui/TagChipLabel.h"
#include "ui/PlainToolTip.h"
#include "tags/TagFlow.h"
#include "ui/Appearance.h"
#include "ui/AppearancePreference.h"
#include "ui/Theme.h"

#include "TestGallery.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Tag;
using veltrum::TagValue;

namespace {

// Makes a tag with a fresh id on each call, so two tags of the same name are still different tags.
// The colour is passed on as typed, readable or not.
Tag tag(const QString& name, const QString& color)
{
    Tag t;
    t.id = veltrum::Uuid::generate();
    t.name = name;
    t.color = color;
    return t;
}

TagValue value(const QString& name)
{
    return TagValue{veltrum::Uuid::generate(), name};
}

// What a tooltip shows: Qt renders it as rich text when it guesses so, else as typed.
QString shownToolTip(const QString& tip)
{
    // Going through a document undoes whatever escaping the tooltip uses, so a test can compare
    // with the typed name. An unescaped "<b>x</b>" would come back as "x", and two plain spaces
    // read as HTML would come back as one.
    QTextDocument doc;
    if (Qt::mightBeRichText(tip))
        doc.setHtml(tip);
    else
        doc.setPlainText(tip);
    return doc.toPlainText();
}

} // namespace

TEST(TagChipLabel, TheHelpTextNamesTheTagEvenWhenTheChipDoesNot)
{
    // The final false leaves the tag's name off the chip. The tooltip is then the one place that
    // says which tag the value belongs to.
    TagChipLabel chip(tag(QStringLiteral("Area"), QStringLiteral("#2F5BBF")), value(QStringLiteral("Home")), false);
    EXPECT_EQ(chip.shownText().tagName, QString());
    EXPECT_EQ(shownToolTip(chip.toolTip()), QStringLiteral("Area: Home"));

    // Recycled in place for another tag: the text, size and tooltip all follow.
    const QSize before = chip.sizeHint();
    chip.setTag(tag(QStringLiteral("Energy"), QStringLiteral("#B4307A")), value(QStringLiteral("Low")), true);
    // setTag() changes the size hint but a chip outside a layout keeps its old size, so it is
    // resized by hand before the shown texts are read.
    chip.resize(chip.sizeHint());
    EXPECT_EQ(chip.shownText().tagName, QStringLiteral("Energy"));
    EXPECT_EQ(chip.shownText().valueName, QStringLiteral("Low"));
    EXPECT_GT(chip.sizeHint().width(), before.width());
    EXPECT_EQ(shownToolTip(chip.toolTip()), QStringLiteral("Energy: Low"));
}

TEST(TagChipLabel, NamesAreShownAsTypedNeverAsMarkup)
{
    // Each name is a different trap: real tags, a bare ampersand, an entity that must not be
    // decoded, spaces that HTML would merge, and an image element that would show no text at all.
    const QString names[] = {QStringLiteral("<b>x</b>"), QStringLiteral("a & b"), QStringLiteral("&amp;"),
                             QStringLiteral("two  spaces"), QStringLiteral("<img src=x>")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        TagChipLabel chip(tag(name, QStringLiteral("#2F5BBF")), value(name), true);
        chip.resize(chip.sizeHint());
        EXPECT_EQ(chip.shownText().tagName, name);
        EXPECT_EQ(chip.shownText().valueName, name);
        EXPECT_EQ(shownToolTip(chip.toolTip()), name + QStringLiteral(": ") + name);
    }
    EXPECT_EQ(plainToolTip(QString()), QString()) << "no text, no tooltip";
}

TEST(TagChipLabel, TintsWithTheTagColourAndGreyForUnreadableOnes)
{
    Theme::install();
    // Fixes the scheme to light, because the fill computed further down is compared with the light
    // window colour.
    apply(AppearancePreference::light);
    const struct {
        const char* color;
        QRgb tint;
    } cases[] = {
        {"#7048C9", 0xFF7048C9},   {"1f8a7a", 0xFF1F8A7A}, {"#12345", hexFallback}, {"12345G", hexFallback},
        {"##123456", hexFallback}, {"", hexFallback},      {"+12345", 0xFF012345}, // the parser takes a sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        TagChipLabel chip(tag(QStringLiteral("T"), QString::fromLatin1(c.color)), value(QStringLiteral("v")), false);
        EXPECT_EQ(chip.tint().rgba(), c.tint);
    }

    // The fill is the tag colour at 0.12 over the window colour, so the chip is opaque.
    TagChipLabel chip(tag(QStringLiteral("T"), QStringLiteral("#7048C9")), value(QStringLiteral("value")), false);
    chip.resize(chip.sizeHint());
    const QImage image = chip.grab().toImage();
    // Taken close to the left edge at half height, in the padding before the text, so that no
    // glyph colours the sample.
    const QColor fill = image.pixelColor(4, chip.height() / 2);
    const QColor window = Theme::window().resolve(ColorScheme::light);
    const QColor tint(0x70, 0x48, 0xC9);
    // One channel of the blend. A window channel of 255 under a tag channel of 112 gives 224.4 +
    // 13.44, rounded to 238. The checks allow 2 either way for rounding in the painting.
    auto mix = [](int under, int over) { return qRound(under * 0.88 + over * 0.12); };
    EXPECT_NEAR(fill.red(), mix(window.red(), tint.red()), 2);
    EXPECT_NEAR(fill.green(), mix(window.green(), tint.green()), 2);
    EXPECT_NEAR(fill.blue(), mix(window.blue(), tint.blue()), 2);
    EXPECT_EQ(fill.alpha(), 255);
    // Puts the preference back, so that tests run later do not inherit the light scheme.
    apply(AppearancePreference::system);
}

TEST(TagChipLabel, ShortensItsTextAtTheEndWhenGivenLessWidth)
{
    const QString longName = QStringLiteral("A rather long value name for a chip");
    TagChipLabel chip(tag(QStringLiteral("Project"), QStringLiteral("#2F5BBF")), value(longName), false);
    const QSize hint = chip.sizeHint();
    EXPECT_EQ(hint.height(), chip.minimumSizeHint().height());
    // The minimum is just the padding on both sides, which lets a layout squeeze the chip as far
    // as it needs. The height stays the same as in the size hint, because shortening never wraps
    // the text.
    EXPECT_EQ(chip.minimumSizeHint().width(), 2 * TagChipLabel::horizontalPadding) << "no minimum width of its own";

    chip.resize(hint);
    EXPECT_EQ(chip.shownText().valueName, longName) << "nothing is cut at the size it asks for";

    chip.resize(80, hint.height());
    const TagChipLabel::Shown narrow = chip.shownText();
    EXPECT_TRUE(narrow.valueName.endsWith(QChar(0x2026))) << narrow.valueName.toStdString();
    // With the ellipsis taken off, the rest must be an untouched beginning of the name.
    EXPECT_TRUE(longName.startsWith(narrow.valueName.chopped(1)));
    // Without a tag name the value gets all the width between the paddings.
    EXPECT_EQ(narrow.valueRoom, 80 - 2 * TagChipLabel::horizontalPadding);

    // With the name shown, a short tag name keeps its whole width and the value takes the rest.
    chip.setTag(tag(QStringLiteral("P"), QStringLiteral("#2F5BBF")), value(longName), true);
    chip.resize(120, hint.height());
    const TagChipLabel::Shown both = chip.shownText();
    EXPECT_EQ(both.tagName, QStringLiteral("P"));
    EXPECT_TRUE(both.valueName.endsWith(QChar(0x2026)));
    // The two rooms and the gap between them must use up the inner width exactly, with no pixel
    // lost or counted twice.
    EXPECT_EQ(both.nameRoom + TagChipLabel::textSpacing + both.valueRoom, 120 - 2 * TagChipLabel::horizontalPadding);

    // In a flow narrower than the chip, the chip is given the whole row and shortens.
    QWidget holder;
    auto* flow = new TagFlow(&holder, 6);
    auto* inFlow = new TagChipLabel(tag(QStringLiteral("Project"), QStringLiteral("#2F5BBF")), value(longName), false);
    flow->addWidget(inFlow);
    holder.resize(90, 100);
    // The holder is never shown, so nothing lays out its contents by itself. The flow is activated
    // and given its rectangle by hand.
    flow->activate();
    flow->setGeometry(holder.rect());
    EXPECT_EQ(inFlow->geometry(), QRect(0, 0, 90, hint.height()));
    EXPECT_TRUE(inFlow->shownText().valueName.endsWith(QChar(0x2026)));
}

// Rows of chips at a comfortable and at a narrow width, with and without the tag's name, every palette
// colour, an unreadable colour, markup-like and very long names.
TEST(TagChipLabel, Gallery)
{
    Theme::install();
    // The two lists are read by the same index, so they must stay equally long. The last pair is
    // the unreadable colour with the name that says so.
    const QStringList palette = {QStringLiteral("#7048C9"), QStringLiteral("#D9731A"), QStringLiteral("#1F8A7A"),
                                 QStringLiteral("#C2410C"), QStringLiteral("#2F5BBF"), QStringLiteral("#B4307A"),
                                 QStringLiteral("#4D7C0F"), QStringLiteral("#6B7280"), QStringLiteral("12345G")};
    const QStringList names = {QStringLiteral("Home"),     QStringLiteral("Deep work"), QStringLiteral("High"),
                               QStringLiteral("<b>x</b>"), QStringLiteral("a & b"),     QStringLiteral("日本語"),
                               QStringLiteral("Errands"),  QStringLiteral("Later"),     QStringLiteral("Bad colour")};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QWidget window;
        Appearance::shared().setWindowOverride(&window, scheme);
        window.setAutoFillBackground(true);
        Theme::setColor(&window, QPalette::Window, Theme::window());
        auto* column = new QVBoxLayout(&window);
        column->setSpacing(8);
        // Four blocks per window: each width once with values only and once with tag names. Every
        // block holds the nine pairs and one overlong value, which has to shorten at 200 pixels.
        for (const int width : {420, 200}) {
            for (const bool includesName : {false, true}) {
                auto* caption = new QLabel(
                    QStringLiteral("%1 px, %2")
                        .arg(width)
                        .arg(includesName ? QStringLiteral("with tag names") : QStringLiteral("values only")));
                Theme::setColor(caption, QPalette::WindowText, Theme::muted());
                column->addWidget(caption);
                auto* holder = new QWidget;
                holder->setFixedWidth(width);
                auto* flow = new TagFlow(holder, 6);
                for (qsizetype i = 0; i < palette.size(); ++i)
                    flow->addWidget(new TagChipLabel(tag(QStringLiteral("Tag %1").arg(i + 1), palette[i]),
                                                     value(names[i]), includesName));
                flow->addWidget(new TagChipLabel(tag(QStringLiteral("Context"), palette[2]),
                                                 value(QStringLiteral("An unusually long value that cannot fit")),
                                                 includesName));
                // A fixed width reaches the flow's height-for-width only through a horizontal box.
                auto* row = new QHBoxLayout;
                row->addWidget(holder);
                row->addStretch(1);
                column->addLayout(row);
            }
        }
        window.setFixedWidth(460);
        // Chips wrap, so the height depends on the width. It is asked for only after the width is
        // fixed at 460, which leaves 40 pixels beside the widest block.
        window.setFixedHeight(window.heightForWidth(460));
        window.show();
        QCoreApplication::processEvents();
        const QString name =
            scheme == ColorScheme::light ? QStringLiteral("tags-chips-light") : QStringLiteral("tags-chips-dark");
        // An empty result means that no picture was written.
        EXPECT_FALSE(test::saveGallery(&window, name).isEmpty());
        Appearance::shared().setWindowOverride(&window, std::nullopt);
    }
}
