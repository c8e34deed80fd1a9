// The help page on real widgets, its seams scripted: the clipboard, the URL opener and the confirmation.

#include "settings/HelpSettingsView.h"

#include "EventPump.h"
#include "RecordingDesktop.h"
#include "ScriptedDialogs.h"
#include "TestAppState.h"
#include "TestGallery.h"
#include "platform/PreferenceKeys.h"
#include "settings/SettingsNotice.h"
#include "ui/Appearance.h"
#include "ui/StyledButton.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Drives the help page through simulated mouse clicks and compares its message, its notice and the
// recorded side effects with what is expected. Each test builds a HelpPage, which prepares the
// environment, the theme and a loaded state before it creates and shows the page; scripted
// dialogs, a recording clipboard and a recording URL opener stand in for the desktop. Answers,
// hooks and environment values have to be set before the click that uses them, and a confirmation
// needs settleHelpPage() before its outcome is read.
BundleInfo helpPageInfo()
{
    return BundleInfo(
        veltrum::JSON::Object{{QStringLiteral("CFBundleShortVersionString"), veltrum::JSON(QStringLiteral("3.2.0"))},
                              {QStringLiteral("CFBundleVersion"), veltrum::JSON(QStringLiteral("320"))}});
}

// Expected by three tests: for a refused reset, for an opener that reports failure and for a
// document with no copy.
const QString failureSentence = QStringLiteral("Operation failed. Try again.");

// Lets an answered confirmation resume.
void settleHelpPage()
{
    // The count is fixed and nothing is returned, so only the checks after the call show whether
    // the queued work was done.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A loaded state and its help page; no legal address in the environment, the shipped copies where the build
// put them.
struct HelpPage {
    // Members are built before this body runs, so the dialogs, clipboard and opener already exist
    // when the page is created.
    explicit HelpPage(BundleInfo info = helpPageInfo()) : t(TestAppState::Options{.fakeStore = true})
    {
        // Cleared before the page exists, so that values on the machine running the tests cannot
        // redirect the links. Tests set their own through the same env.
        env.unset("PELMORA_TERMS_URL");
        env.unset("PELMORA_PRIVACY_URL");
        env.unset("PELMORA_RESOURCES");
        Theme::install();
        t.load(veltrum::TodoFile());
        page = std::make_unique<HelpSettingsView>(*t.state, std::move(info));
        page->resize(560, 760);
        page->show();
        // A constructor cannot use the fatal ASSERT form: a window that never appears is recorded
        // as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    StyledButton* button(const QString& name) const
    {
        // A missing name is recorded with its text, but null is still returned.
        auto* found = page->findChild<StyledButton*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    void click(const QString& name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    SettingsNotice* notice() const { return page->findChild<SettingsNotice*>(QStringLiteral("helpMessage")); }

    // First member, so destroyed last: the environment it manages outlasts the state and the page.
    ScopedEnv env;
    TestAppState t;
    ScriptedDialogs dialogs;
    RecordingClipboard clipboard;
    RecordingUrlOpener opener;
    // Last member, so destroyed first, while the state it was given by reference still exists.
    std::unique_ptr<HelpSettingsView> page;
};

} // namespace

TEST(HelpSettingsView, TheVersionLineAndTheCopiedTemplate)
{
    // The line on the page carries version and build, the copied text the version alone: "Pelmora
    // 3.2.0 (320)" against "Pelmora 3.2.0".
    struct Case {
        const char* name;
        BundleInfo info;
        QString versionLine;
        QString copied;
    };
    const QString steps = QStringLiteral("Steps to reproduce / Expected result / Actual result / Request ID");
    const QList<Case> cases{
        {"a release", helpPageInfo(), QStringLiteral("Pelmora 3.2.0 (320)"), QStringLiteral("Pelmora 3.2.0\n") + steps},
        {"no version keys", BundleInfo(), QStringLiteral("Pelmora development (development)"),
         QStringLiteral("Pelmora development\n") + steps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelpPage f(c.info);
        EXPECT_EQ(f.page->findChild<QLabel*>(QStringLiteral("versionLine"))->text(), c.versionLine);

        // Two clicks must write two whole copies; the second may be neither swallowed nor appended
        // to the first.
        f.click(QStringLiteral("copyFeedbackTemplateButton"));
        f.click(QStringLiteral("copyFeedbackTemplateButton"));
        EXPECT_EQ(f.clipboard.written, QStringList({c.copied, c.copied}));
        EXPECT_EQ(f.page->message(), QStringLiteral("Copied."));
        EXPECT_TRUE(f.notice()->isVisible());
        EXPECT_EQ(f.notice()->text(), QStringLiteral("Copied."));
    }
}

TEST(HelpSettingsView, EveryControlIsReachableByTabWithItsName)
{
    HelpPage f;
    const QStringList names{QStringLiteral("legalLink-terms"), QStringLiteral("legalLink-privacy"),
                            QStringLiteral("copyFeedbackTemplateButton"),
                            QStringLiteral("resetInterfacePreferencesButton")};
    const QStringList accessible{QStringLiteral("Terms"), QStringLiteral("Privacy"),
                                 QStringLiteral("Copy feedback template"),
                                 QStringLiteral("Reset interface preferences")};
    // The two lists run in parallel: index 2 pairs copyFeedbackTemplateButton with "Copy feedback
    // template".
    for (qsizetype i = 0; i < names.size(); ++i) {
        StyledButton* control = f.button(names[i]);
        ASSERT_TRUE(control);
        // The policy is a set of flags, so testing the bit also accepts Qt::StrongFocus, which
        // includes TabFocus.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << names[i].toStdString();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), accessible[i]);
    }
}

TEST(HelpSettingsView, TheResetAsksFirstAndSaysHowItWent)
{
    HelpPage f;
    Preferences& preferences = *f.t.preferences;
    preferences.write(PreferenceKeys::appLanguage, QStringLiteral("ja"));
    preferences.write(PreferenceKeys::appAppearance, QStringLiteral("dark"));
    // Leaves "Copied." as the message, so that a cancelled reset which cleared or replaced it
    // would be noticed.
    f.click(QStringLiteral("copyFeedbackTemplateButton"));

    // Cancelled: nothing called, the earlier message stays.
    f.dialogs.answerAlert(1);
    // The scripted answer is an index into the alert's buttons: 1 is Cancel, 0 the reset itself.
    f.click(QStringLiteral("resetInterfacePreferencesButton"));
    ASSERT_EQ(f.dialogs.calls().size(), 1);
    const Alert& alert = f.dialogs.calls()[0].alert;
    EXPECT_EQ(alert.message,
              QStringLiteral("Reset appearance, language and shortcuts? Tasks and accounts will be kept."));
    EXPECT_EQ(alert.buttons, QStringList({QStringLiteral("Reset interface preferences"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alert.escapeButton, 1);
    // The alert is recorded during the click, but its answer is handled later, so the page's state
    // is read only after this.
    settleHelpPage();
    EXPECT_FALSE(f.page->isConfirmingReset());
    EXPECT_EQ(f.page->message(), QStringLiteral("Copied."));
    EXPECT_EQ(preferences.stored(PreferenceKeys::appLanguage), QStringLiteral("ja"));

    // Refused: the global quick-add key could not be released; every preference stays.
    f.t.state->hooks().applyQuickShortcut = [](const std::optional<ShortcutBinding>&) { return false; };
    f.dialogs.answerAlert(0);
    f.click(QStringLiteral("resetInterfacePreferencesButton"));
    settleHelpPage();
    EXPECT_EQ(f.page->message(), failureSentence);
    // A reset that removed the language before asking the hook, and did not put it back, would
    // fail here.
    EXPECT_EQ(preferences.stored(PreferenceKeys::appLanguage), QStringLiteral("ja"));

    f.t.state->hooks().applyQuickShortcut = [](const std::optional<ShortcutBinding>&) { return true; };
    f.dialogs.answerAlert(0);
    f.click(QStringLiteral("resetInterfacePreferencesButton"));
    settleHelpPage();
    EXPECT_EQ(f.page->message(), QStringLiteral("Preferences reset."));
    // No stored value at all is expected, which is not the same as a default written in its place.
    EXPECT_EQ(preferences.stored(PreferenceKeys::appLanguage), std::nullopt);
    EXPECT_EQ(preferences.stored(PreferenceKeys::appAppearance), std::nullopt);
    EXPECT_EQ(f.t.state->file().tasks.size(), 0) << "the data is not touched";
}

TEST(HelpSettingsView, LegalLinksOpenTheirAddressOrTheShippedCopy)
{
    HelpPage f;
    f.click(QStringLiteral("legalLink-terms"));
    ASSERT_EQ(f.opener.opened.size(), 1);
    EXPECT_TRUE(f.opener.opened[0].isLocalFile());
    EXPECT_TRUE(f.opener.opened[0].toLocalFile().endsWith(QStringLiteral("/Legal/terms.en.html")));
    EXPECT_EQ(f.page->message(), QString()) << "an opened document says nothing";

    // Set after the page was built, so the address has to be looked up at the click and not kept
    // from the constructor.
    f.env.set("PELMORA_PRIVACY_URL", "https://example.com/privacy");
    f.click(QStringLiteral("legalLink-privacy"));
    ASSERT_EQ(f.opener.opened.size(), 2);
    EXPECT_EQ(f.opener.opened[1], QUrl(QStringLiteral("https://example.com/privacy")));

    // The same terms copy opened above, so the failure sentence can only come from the opener's
    // result.
    f.opener.succeeds = false;
    f.click(QStringLiteral("legalLink-terms"));
    EXPECT_EQ(f.page->message(), failureSentence);
    EXPECT_TRUE(f.notice()->isVisible());
}

TEST(HelpSettingsView, ADocumentWithoutAnyCopyShowsTheFailure)
{
    HelpPage f;
    TempDir emptyResources;
    f.env.set("PELMORA_RESOURCES", emptyResources.path().toUtf8());
    f.click(QStringLiteral("legalLink-privacy"));
    // The lack of a copy must be found before the opener is called, unlike a refusal by the opener
    // itself.
    EXPECT_TRUE(f.opener.opened.isEmpty());
    EXPECT_EQ(f.page->message(), failureSentence);
}

TEST(HelpSettingsViewGallery, ThePageInLightAndDark)
{
    HelpPage f;
    f.click(QStringLiteral("copyFeedbackTemplateButton"));
    f.page->resize(560, 860); // the whole page in one picture
    settleHelpPage();         // the notice's row is laid out
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(f.page.get(), scheme);
        EXPECT_FALSE(saveGallery(f.page.get(),
                                 QStringLiteral("settings-help-") +
                                     (scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light")))
                         .isEmpty());
    }
    // Removed while the page still exists, because the shared Appearance outlives this test.
    Appearance::shared().setWindowOverride(f.page.get(), std::nullopt);
}
