/*
 * Drives a name field that hands its text to a save action while the user types. The fixture plays
 * the owner: its action records the raw text in `saves`, refuses or accepts it, and on acceptance
 * puts the trimmed name in `stored` and calls setName() from inside the save. Mouse clicks move
 * the focus between the field and a second line edit, because focus decides when an edit begins,
 * ends, or is taken back. Tests then compare three things that may differ: the typed text, the
 * last candidate and the stored name.
 */
#include "tags/TagNameField.h"

#include "support/Text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace pelmora;

namespace {

// An owner that stores names the way the state does: trimmed, 1 to 32 characters, not "Home" in any case.
// Like the tag card, it hands the stored name back at once.
class NameFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        // The action uses `field`, which is assigned once the constructor returns, so it must not
        // run during construction. Calling setName() inside it makes the field handle a name
        // coming back in the middle of its own save.
        field = new TagNameField(QStringLiteral("Tag name"), false, [this](const QString& candidate) {
            saves.append(candidate);
            const QString trimmed = veltrum::Text::trimmed(candidate);
            // size() counts UTF-16 units, which equal characters for the plain Latin names typed
            // in these tests.
            if (trimmed.isEmpty() || trimmed.size() > 32 ||
                trimmed.compare(QStringLiteral("home"), Qt::CaseInsensitive) == 0)
                return false;
            stored = trimmed;
            field->setName(stored);
            return true;
        });
        column->addWidget(field);
        other = new QLineEdit;
        other->setObjectName(QStringLiteral("elsewhere"));
        column->addWidget(other);
        field->setName(stored);
        window->show();
        window->activateWindow();
        // Focus and key handling need an active window. A failure here is fatal in SetUp(), so the
        // test body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The widgets go before the owner's state their save action reads.
    void TearDown() override { window.reset(); }

    QLineEdit* input() const { return field->findChild<QLineEdit*>(QStringLiteral("nameInput")); }
    bool showsMessage() const
    {
        auto* message = field->findChild<QWidget*>(QStringLiteral("validationMessage"));
        return message != nullptr && message->isVisible();
    }
    void focusField() { QTest::mouseClick(input(), Qt::LeftButton, {}, input()->rect().center()); }
    // Focusing the other line edit takes the focus from the name field, which is what ends an
    // edit.
    void leave() { QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center()); }
    // End comes first because the focusing click lands in the middle of the input. The keys are
    // sent one by one, so each deletion is an edit with its own save.
    void backspaces(int count)
    {
        QTest::keyClick(input(), Qt::Key_End);
        for (int i = 0; i < count; ++i)
            QTest::keyClick(input(), Qt::Key_Backspace);
    }

    std::unique_ptr<QWidget> window;
    TagNameField* field = nullptr;
    QLineEdit* other = nullptr;
    QString stored = QStringLiteral("Work");
    // Candidates in the order received, untrimmed and including the refused ones.
    QStringList saves;
};

TEST_F(NameFieldTest, EveryKeystrokeIsSavedAndARefusalShowsUntilTheNextAcceptedOne)
{
    // `lastSave` is the raw text of the final call, while `storedAfter` is the last name the owner
    // accepted on the way, so the two differ when the final text is refused.
    struct Case {
        const char* what;
        int erase;
        QString typed;
        QString lastSave;
        QString storedAfter;
        bool invalid;
    };
    // For "hOME" the erasing stores "Wor", "Wo" and "W", and the empty text is refused. Then "h",
    // "hO" and "hOM" are accepted and "hOME" is refused, which leaves "hOM" stored and the message
    // up. Typing "Homes" passes through the refused "Home", and the next letter is accepted and
    // clears the message.
    const QList<Case> cases = {
        {"appending", 0, QStringLiteral("s"), QStringLiteral("Works"), QStringLiteral("Works"), false},
        {"all erased", 4, QString(), QString(), QStringLiteral("W"), true},
        {"case-only duplicate", 4, QStringLiteral("hOME"), QStringLiteral("hOME"), QStringLiteral("hOM"), true},
        {"duplicate typed on to a unique name", 4, QStringLiteral("Homes"), QStringLiteral("Homes"),
         QStringLiteral("Homes"), false},
        {"spaces handed over untrimmed", 0, QStringLiteral("  "), QStringLiteral("Work  "), QStringLiteral("Work"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stored = QStringLiteral("Work");
        field->setName(stored);
        // Cleared after setName() and before the first key, so nothing from the previous case or
        // this reset counts as a save.
        saves.clear();
        focusField();
        backspaces(c.erase);
        QTest::keyClicks(input(), c.typed);
        ASSERT_FALSE(saves.isEmpty());
        EXPECT_EQ(saves.last(), c.lastSave);
        EXPECT_EQ(stored, c.storedAfter);
        EXPECT_EQ(field->isInvalid(), c.invalid);
        EXPECT_EQ(showsMessage(), c.invalid);
        // The cases that erase remove all four letters of "Work", so the input then holds just the
        // typed text.
        EXPECT_EQ(input()->text(), c.erase == 4 ? c.typed : QStringLiteral("Work") + c.typed)
            << "nothing is reverted while the field has focus";
        // The cases share one field. If it kept the focus, the next setName() would leave the old
        // draft in place and the name to restore would be stale.
        leave();
    }
}

TEST_F(NameFieldTest, LeavingARefusedDraftPutsBackTheNameItHadWhenFocused)
{
    // Erasing "Work" to retype it stores "Wor", "Wo", "W" on the way; leaving must not keep "W".
    focusField();
    backspaces(4);
    EXPECT_EQ(stored, QStringLiteral("W"));
    EXPECT_TRUE(showsMessage());
    leave();
    // `stored` is changed here by the save action alone, so the field must have saved "Work" again
    // and not merely redrawn it.
    EXPECT_EQ(stored, QStringLiteral("Work"));
    EXPECT_EQ(input()->text(), QStringLiteral("Work"));
    EXPECT_FALSE(showsMessage());

    // A valid draft is kept when leaving; the field shows the stored, trimmed name.
    focusField();
    // No End key is sent, so the expected "Workshop" also requires the caret to be behind the "k"
    // after the focusing click.
    QTest::keyClicks(input(), QStringLiteral("shop "));
    leave();
    EXPECT_EQ(stored, QStringLiteral("Workshop"));
    EXPECT_EQ(input()->text(), QStringLiteral("Workshop"));
}

TEST_F(NameFieldTest, ARenameFromElsewhereWinsOverTheRestore)
{
    focusField();
    QTest::keyClicks(input(), QStringLiteral("s"));
    EXPECT_EQ(stored, QStringLiteral("Works"));
    // Passes through "Work", "Wor", "Wo" and "W" to the refused empty text, so "W" is the last
    // name this field stored. The "Job" set next differs from it, and that is how a rename from
    // elsewhere can be told apart.
    backspaces(5);
    EXPECT_TRUE(field->isInvalid());
    // Synchronised from another device while the refused draft stands: the draft stays as typed.
    stored = QStringLiteral("Job");
    field->setName(stored);
    EXPECT_EQ(input()->text(), QString());
    leave();
    EXPECT_EQ(stored, QStringLiteral("Job")) << "no restore over a name this field did not store";
    EXPECT_EQ(input()->text(), QStringLiteral("Job"));
}

TEST_F(NameFieldTest, EscapeTakesBackTheEditsOrElseGoesOn)
{
    int escapesSeen = 0;
    // Sees Escape at the window, which the key press reaches only if the input and the widgets
    // between leave it unhandled. Returning false lets the event continue, so the filter just
    // counts.
    struct Catcher : QObject {
        int* seen;
        explicit Catcher(int* s) : seen(s) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                ++*seen;
            return false;
        }
    } catcher(&escapesSeen);
    window->installEventFilter(&catcher);

    focusField();
    QTest::keyClicks(input(), QStringLiteral("ers"));
    EXPECT_EQ(stored, QStringLiteral("Workers"));
    // The draft "Workers" was accepted and stored, so Escape has to save "Work" again, not just
    // reset the text. The focus stays, ready for the second Escape.
    QTest::keyClick(input(), Qt::Key_Escape);
    EXPECT_EQ(stored, QStringLiteral("Work"));
    EXPECT_EQ(input()->text(), QStringLiteral("Work"));
    EXPECT_TRUE(input()->hasFocus());
    EXPECT_EQ(escapesSeen, 0) << "consumed";

    QTest::keyClick(input(), Qt::Key_Escape);
    EXPECT_EQ(escapesSeen, 1) << "an unchanged field passes Escape on (the sheet closes)";
}

TEST_F(NameFieldTest, ReturnEndsAnAcceptedEditOnceAndKeepsARefusedOne)
{
    focusField();
    QTest::keyClicks(input(), QStringLiteral("s  "));
    // Drops the saves made by typing, so the list shows what Return itself hands over: the
    // untrimmed text, once.
    saves.clear();
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(saves, QStringList{QStringLiteral("Works  ")});
    EXPECT_FALSE(input()->hasFocus()) << "no caret is left behind";
    EXPECT_EQ(input()->text(), QStringLiteral("Works"));

    // Held down: the repeats save nothing more.
    focusField();
    saves.clear();
    QTest::keyPress(input(), Qt::Key_Return);
    // The first press gave up the focus, so the field is focused again before the repeat arrives.
    // The last constructor argument marks the event as auto-repeat, and the count must stay at the
    // one save of the real press.
    focusField();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(input(), &repeat);
    EXPECT_EQ(saves.size(), 1);

    // Shift+Return is not the field's: nothing saved, focus kept.
    focusField();
    saves.clear();
    QTest::keyClick(input(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(saves.isEmpty());

    // Refused: the caret stays with the message.
    backspaces(5);
    saves.clear();
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(saves, QStringList{QString()});
    EXPECT_TRUE(input()->hasFocus());
    EXPECT_TRUE(showsMessage());
}

TEST(TagNameFieldWidth, FollowsTheTextBetween12And170Pixels)
{
    TagNameField field(QStringLiteral("Value name"), true, [](const QString&) { return true; });
    auto* input = field.findChild<QLineEdit*>(QStringLiteral("nameInput"));
    const QFontMetricsF metrics(input->font());
    // An empty name is measured as one space, and the result is never below 12. Measuring with the
    // input's own font keeps the expectation independent of the platform's default font.
    EXPECT_EQ(input->width(), std::max(12, int(std::ceil(metrics.horizontalAdvance(QStringLiteral(" ")))) + 2));
    field.setName(QStringLiteral("Mid"));
    EXPECT_EQ(input->width(), int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Mid")))) + 2);
    field.setName(QString(40, QLatin1Char('W')));
    EXPECT_EQ(input->width(), 170);
}

} // namespace

// A name too long for its field ends in an ellipsis after its last whole character while nobody edits it:
// never inside an emoji sequence or a letter with its marks. Editing shows the whole name again.
TEST_F(NameFieldTest, ALongNameEndsInAnEllipsisAtACharacterBoundary)
{
    // This sequence is 8 UTF-16 units, three surrogate pairs and two joiners, and the accented
    // letter is 3. A cut may therefore fall only at multiples of 8 or 3.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString accented = QStringLiteral("e\u0301\u0323");
    for (const QString& unit : {family, accented}) {
        SCOPED_TRACE(unit.toStdString());
        const QString name = unit.repeated(30);
        // The focus must be elsewhere first, since a focused field keeps its draft on setName()
        // and shows the name without an ellipsis.
        other->setFocus();
        field->setName(name);
        input()->setFixedWidth(120);
        const QString shown = field->displayedText();
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // The ellipsis is a single UTF-16 unit, so chopping one leaves the visible part of the
        // name. With the family, 24 units would be three whole emoji, while 20 would end inside
        // the third.
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(name.startsWith(kept));
        EXPECT_EQ(kept.size() % unit.size(), 0) << "cut inside a character: " << kept.size();
        EXPECT_GT(input()->text().size(), kept.size()) << "the field keeps the whole name";

        focusField();
        EXPECT_EQ(field->displayedText(), input()->text()) << "editing shows the whole name";
        leave();
    }
    field->setName(QStringLiteral("Work"));
    EXPECT_EQ(field->displayedText(), QStringLiteral("Work"));
}
