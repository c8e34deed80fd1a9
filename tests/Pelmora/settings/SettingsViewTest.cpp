// The settings window over a real state on a temporary data folder, on the offscreen platform: the page
// list, the general page's settings and their reactions, and turning to the account page on request.

#include "settings/SettingsView.h"
#include "TestAppState.h"
#include "TestGallery.h"
#include "platform/L10n.h"
#include "platform/PreferenceKeys.h"
#include "settings/BackupSettingsPage.h"
#include "settings/SettingsChoiceButton.h"
#include "settings/ShortcutSettingsPane.h"
#include "state/CloudSavingActions.h"
#include "ui/Appearance.h"
#include "ui/AppearancePreference.h"
#include "ui/MiniSwitch.h"
#include "ui/Theme.h"
#include <QElapsedTimer>
#include <iostream>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Deferred deletes are posted explicitly because processEvents() alone does not deliver them
// outside a running event loop, and a replaced page would otherwise linger. Five rounds let work
// queued by one round be handled in the next. A longer chain, or one waiting on a timer, is not
// covered.
void settleSettings()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The account page as the account screens would make it: an empty page, counted.
struct AccountPages {
    int made = 0;
    // The returned function captures this object, so the AccountPages must outlive every holder of
    // it. Each call adds one to the count and returns a page without a parent, which leaves
    // ownership to the caller.
    std::function<QWidget*(AppState&)> factory()
    {
        return [this](AppState&) -> QWidget* {
            ++made;
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("fakeAccountPage"));
            return page;
        };
    }
};

// Holds a loaded test state, a SettingsView over it and counters for the callbacks the view is
// given. Tests act through click() or the preferences, then read the view, the stored values or
// the counters. The counters belong to one fixture, so each fixture starts from zero.
struct ViewFixture {
    struct Options {
        bool origin = false;
        bool accountPages = false;
        bool reminders = false;
        bool show = true;
        // Borrowed, not owned: the object has to live longer than the fixture, because the view
        // receives the bare pointer.
        CloudSavingActions* cloudSavingActions = nullptr;
    };

    // The order matters: theme and appearance are in place and the state is loaded, with its
    // origin if asked for, before the view is built over them. The closing settle hands the test a
    // window whose queued startup work has been run.
    explicit ViewFixture(Options options) : app(stateOptions(options))
    {
        Theme::install();
        // The appearance is reached through Appearance::shared(), which outlives a single fixture,
        // so a choice made by an earlier test would carry over without this reset.
        apply(AppearancePreference::system);
        app.load();
        if (options.origin)
            app.account->setOrigin(QUrl(QStringLiteral("https://accounts.example")));
        SettingsViewSetup setup;
        setup.preferences = app.preferences.get();
        setup.log = &app.log.log();
        // Both callbacks only count their calls. They capture the fixture, so the view holding
        // them must be gone before the counters are.
        setup.registerNotificationActions = [this] { ++registrations; };
        setup.refreshQuickAdd = [this] { ++quickAddRefreshes; };
        if (options.accountPages)
            setup.makeAccountPage = accountPages.factory();
        setup.cloudSavingActions = options.cloudSavingActions;
        view = std::make_unique<SettingsView>(*app.state, std::move(setup));
        // With show off the window stays hidden, so a test can change the state first and show the
        // window itself.
        if (options.show) {
            view->show();
            // A fatal assertion cannot be used in a constructor, so a window that is never exposed
            // is recorded as a failure and the test goes on.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        }
        settleSettings();
    }

    ~ViewFixture()
    {
        // The view goes first, while the state and counters it refers to still exist, and before
        // the appearance is reset, so that reset does not reach a live window.
        view.reset();
        apply(AppearancePreference::system);
    }

    // Static because it runs in the initializer list to build app, the first member, before the
    // other members exist. Account and sync are switched on for every fixture; reminders follow
    // the option.
    static TestAppState::Options stateOptions(const Options& options)
    {
        TestAppState::Options state;
        state.withAccount = true;
        state.withSync = true;
        state.withReminders = options.reminders;
        return state;
    }

    // A missing widget is recorded as a failure and null is returned, since a fatal assertion
    // needs a function returning void. The name must match the object name, and the widget must
    // also be a T.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        auto* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << qPrintable(name);
        return found;
    }

    // Names come in the order of allCases(), not by position on screen. Visibility is asked
    // relative to the window, so the answer also holds while the window itself is hidden. A page
    // without a row is skipped.
    QStringList shownRows() const
    {
        QStringList names;
        for (SettingsPage page : SettingsPages::allCases()) {
            SettingsChoiceButton* row = view->pageRow(page);
            if (row && row->isVisibleTo(view.get()))
                names.append(row->objectName());
        }
        return names;
    }

    // Reads the selection from the accessible state rather than from the button's own
    // isSelected(), so it checks what a screen reader would be told. The result is a list so that
    // two selected rows, or none, show up in the comparison.
    QStringList rowsSelectedForAccessibility() const
    {
        QStringList names;
        for (SettingsPage page : SettingsPages::allCases()) {
            SettingsChoiceButton* row = view->pageRow(page);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
            if (row->isVisibleTo(view.get()) && accessible && accessible->state().selected)
                names.append(row->objectName());
        }
        return names;
    }

    // The null check leaves only this function; the calling test continues. Settling afterwards
    // means that page deletions and queued reactions to the click are finished when the caller
    // looks.
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settleSettings();
    }

    // Counts all matching records logged so far, so tests compare against running totals rather
    // than the effect of the last step.
    int appearanceEvents()
    {
        return int(app.log.records(QStringLiteral("preferences"), QStringLiteral("appearance_changed")).size());
    }

    // Members are built in this order and destroyed in reverse: the state comes before the view
    // that refers to it, and the page factory before the view that may call it.
    TestAppState app;
    AccountPages accountPages;
    int registrations = 0;
    int quickAddRefreshes = 0;
    std::unique_ptr<SettingsView> view;
};

} // namespace

TEST(SettingsViewPages, ListsTheAccountPageOnlyWithAnOriginAndAnAccountPage)
{
    const QStringList five = {QStringLiteral("settings-general"), QStringLiteral("settings-shortcuts"),
                              QStringLiteral("settings-backup"), QStringLiteral("settings-logs"),
                              QStringLiteral("settings-help")};
    QStringList six = five;
    // The account row belongs directly after the general one, at index 1, and the comparison is
    // sensitive to order.
    six.insert(1, QStringLiteral("settings-account"));
    const struct {
        bool origin;
        bool accountPages;
        QStringList rows;
    } cases[] = {
        {false, false, five},
        {false, true, five},
        // No account screens yet: the entry point is absent rather than empty.
        {true, false, five},
        {true, true, six},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << ", account page " << c.accountPages);
        ViewFixture f({.origin = c.origin, .accountPages = c.accountPages});
        EXPECT_EQ(f.shownRows(), c.rows);
        EXPECT_EQ(f.view->listedPages().size(), c.rows.size());
        // A new window opens on the general page, whether or not the account row is listed.
        EXPECT_EQ(f.rowsSelectedForAccessibility(), QStringList{QStringLiteral("settings-general")});
        // The account row's text is checked only in the one case that lists six rows.
        if (c.rows.size() == 6) {
            EXPECT_EQ(f.view->pageRow(SettingsPage::account)->text(), QStringLiteral("User center"));
        }
    }
}

TEST(SettingsViewPages, ARowClickBuildsItsPageAnewAndIsTheOneSelected)
{
    // Both conditions for the account page are met, so each row in the table can be clicked.
    // General comes last because the window opens on it; this way every click is a real change of
    // page.
    ViewFixture f({.origin = true, .accountPages = true});
    const struct {
        SettingsPage page;
        QString content;
    } cases[] = {
        {SettingsPage::account, QStringLiteral("fakeAccountPage")},
        {SettingsPage::shortcuts, QStringLiteral("shortcutSettingsPane")},
        {SettingsPage::backup, QStringLiteral("backupSettingsPage")},
        {SettingsPage::logs, QStringLiteral("logSettingsView")},
        {SettingsPage::help, QStringLiteral("helpSettingsView")},
        {SettingsPage::general, QStringLiteral("generalSettingsPage")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(SettingsPages::rawValue(c.page)));
        // A QPointer turns null when its widget is deleted, so it can show that the old page was
        // destroyed and not merely hidden.
        QPointer<QWidget> before = f.view->pageContent();
        f.click(f.view->pageRow(c.page));
        EXPECT_EQ(f.view->page(), c.page);
        EXPECT_TRUE(before.isNull()) << "the previous page is gone";
        ASSERT_NE(f.view->pageContent(), nullptr);
        const QString shown = f.view->pageContent()->objectName();
        // The named widget may be the page content itself or sit inside it, so either counts as a
        // match.
        const bool found = shown == c.content || f.view->pageContent()->findChild<QWidget*>(c.content) != nullptr;
        EXPECT_TRUE(found) << qPrintable(shown);
        EXPECT_EQ(f.rowsSelectedForAccessibility(),
                  QStringList{QStringLiteral("settings-") + SettingsPages::rawValue(c.page)});
    }
    // Choosing the account page again makes a fresh one.
    f.click(f.view->pageRow(SettingsPage::account));
    f.click(f.view->pageRow(SettingsPage::account));
    // One page from the loop and two from the clicks above make three. The last click was on the
    // page already showing, so choosing the current page also rebuilds it.
    EXPECT_EQ(f.accountPages.made, 3);
}

TEST(SettingsViewPages, TheWindowIsFixedInSizeAndItsPageListIsNarrow)
{
    ViewFixture f({});
    EXPECT_EQ(f.view->size(), QSize(780, 640));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(f.view->minimumSize(), f.view->maximumSize());
    EXPECT_EQ(f.find<QWidget>(QStringLiteral("settingsPageList"))->width(), 190);
    // The product name is the product's in every language.
    f.app.preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("ja"));
    settleSettings();
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("settingsProductName"))->text(), QStringLiteral("Pelmora"));
}

TEST(SettingsViewGeneral, AnAppearanceChoiceIsWrittenAppliedAndLoggedOnce)
{
    ViewFixture f({});
    auto* light = f.find<SettingsChoiceButton>(QStringLiteral("appearance-light"));
    auto* system = f.find<SettingsChoiceButton>(QStringLiteral("appearance-system"));
    // No appearance has been chosen yet, and that counts as following the system.
    EXPECT_TRUE(system->isSelected());

    // The selected option writes nothing new and logs nothing.
    f.click(system);
    EXPECT_EQ(f.appearanceEvents(), 0);

    f.click(light);
    EXPECT_EQ(f.app.preferences->stringValue(QStringLiteral("appAppearance")), QStringLiteral("light"));
    EXPECT_EQ(Appearance::shared().applicationOverride(), ColorScheme::light);
    EXPECT_EQ(f.appearanceEvents(), 1);
    EXPECT_TRUE(light->isSelected());
    EXPECT_FALSE(system->isSelected());

    // A second click on the option now selected must leave the count at one, just as the first
    // click on the system option left it at zero.
    f.click(light);
    EXPECT_EQ(f.appearanceEvents(), 1);

    const QList<veltrum::LogRecord> records =
        f.app.log.records(QStringLiteral("preferences"), QStringLiteral("appearance_changed"));
    // Fatal, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, veltrum::LogLevel::info);
    EXPECT_FALSE(records[0].operationID.has_value());
    EXPECT_FALSE(records[0].durationMs.has_value());
}

TEST(SettingsViewGeneral, RemovingTheStoredAppearanceElsewhereFollowsTheSystemAgain)
{
    ViewFixture f({});
    f.click(f.find<SettingsChoiceButton>(QStringLiteral("appearance-dark")));
    ASSERT_EQ(Appearance::shared().applicationOverride(), ColorScheme::dark);
    ASSERT_EQ(f.appearanceEvents(), 1);

    // The help page's reset removes the key.
    f.app.preferences->remove(PreferenceKeys::appAppearance);
    settleSettings();
    // No override at all is what following the system means here; it is not the same as an
    // override with the current scheme.
    EXPECT_EQ(Appearance::shared().applicationOverride(), std::nullopt);
    // One event from the click on dark and one from the removal, so a change made outside the page
    // is logged too.
    EXPECT_EQ(f.appearanceEvents(), 2);
    EXPECT_TRUE(f.find<SettingsChoiceButton>(QStringLiteral("appearance-system"))->isSelected());
    EXPECT_FALSE(f.find<SettingsChoiceButton>(QStringLiteral("appearance-dark"))->isSelected());
}

TEST(SettingsViewGeneral, ThePercentageRoundsHalvesAwayFromZero)
{
    const struct {
        std::optional<double> stored;
        QString shown;
    } cases[] = {
        {std::nullopt, QStringLiteral("60%")}, {0.6, QStringLiteral("60%")},   {0.2, QStringLiteral("20%")},
        {1.0, QStringLiteral("100%")},         {0.245, QStringLiteral("25%")}, {0.244, QStringLiteral("24%")},
    };
    ViewFixture f({});
    auto* label = f.find<QLabel>(QStringLiteral("opacityPercent"));
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.shown));
        if (c.stored)
            f.app.preferences->write(PreferenceKeys::simpleModeOpacity, *c.stored);
        else
            f.app.preferences->remove(PreferenceKeys::simpleModeOpacity);
        settleSettings();
        EXPECT_EQ(label->text(), c.shown);
        // The static helper is checked with the same value as the label, with 0.6 standing in for
        // the missing key, so the two cannot drift apart.
        EXPECT_EQ(SettingsView::opacityPercentText(c.stored.value_or(0.6)), c.shown);
    }
}

TEST(SettingsViewGeneral, TheSliderWritesTheOpacityWithinItsRange)
{
    ViewFixture f({});
    auto* slider = f.find<QSlider>(QStringLiteral("opacitySlider"));
    slider->setFocus();
    // End and Home jump to the slider's limits, which have to come out as exactly 1.0 and 0.2 in
    // the preferences.
    QTest::keyClick(slider, Qt::Key_End);
    settleSettings();
    EXPECT_EQ(f.app.preferences->doubleValue(QStringLiteral("simpleModeOpacity")), 1.0);
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("opacityPercent"))->text(), QStringLiteral("100%"));
    QTest::keyClick(slider, Qt::Key_Home);
    settleSettings();
    EXPECT_EQ(f.app.preferences->doubleValue(QStringLiteral("simpleModeOpacity")), 0.2);
    // Showing the page writes nothing.
    f.app.preferences->remove(PreferenceKeys::simpleModeOpacity);
    // Leaving and returning builds the general page anew with the key absent. Setting the new
    // slider to its default position must not be taken for a user's change and stored.
    f.click(f.view->pageRow(SettingsPage::backup));
    f.click(f.view->pageRow(SettingsPage::general));
    EXPECT_FALSE(f.app.preferences->contains(QStringLiteral("simpleModeOpacity")));
}

TEST(SettingsViewGeneral, TheLanguagePickerListsEveryLanguageUnderItsOwnName)
{
    ViewFixture f({});
    auto* picker = f.find<QComboBox>(QStringLiteral("languagePicker"));
    QStringList names;
    QStringList values;
    for (int i = 0; i < picker->count(); ++i) {
        names.append(picker->itemText(i));
        values.append(picker->itemData(i).toString());
    }
    // The item data holds the code that is stored, the item text the name that is shown. Order
    // matters here, and the name checks below rely on it: index 1 is zh-Hans and index 6 is th.
    EXPECT_EQ(values, (QStringList{"en", "zh-Hans", "zh-Hant", "ja", "es", "vi", "th", "id", "ms"}));
    EXPECT_EQ(names.at(1), QStringLiteral("简体中文"));
    EXPECT_EQ(names.at(6), QStringLiteral("ไทย"));
    EXPECT_EQ(picker->width(), 180);
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Language"));
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("en"));
    // A stored value that is no language leaves the picker without a choice.
    f.app.preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("klingon"));
    settleSettings();
    EXPECT_EQ(picker->currentIndex(), -1);
}

TEST(SettingsViewGeneral, ALanguageChangeReRegistersNotificationsOnlyWithASchedulerAndRefreshesQuickAdd)
{
    for (bool reminders : {true, false}) {
        SCOPED_TRACE(reminders ? "with a scheduler" : "without a scheduler");
        ViewFixture f({.reminders = reminders});
        auto* picker = f.find<QComboBox>(QStringLiteral("languagePicker"));
        picker->setFocus();
        // Down moves from en to the next entry, zh-Hans, and goes through the picker as a user
        // would instead of writing the preference directly.
        QTest::keyClick(picker, Qt::Key_Down);
        settleSettings();
        EXPECT_EQ(f.app.preferences->stringValue(QStringLiteral("appLanguage")), QStringLiteral("zh-Hans"));
        EXPECT_EQ(f.registrations, reminders ? 1 : 0);
        EXPECT_EQ(f.quickAddRefreshes, 1);
        // English is restored only after the counters are read, so the counts above cover just the
        // change made through the picker.
        f.app.preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
        settleSettings();
    }
}

TEST(SettingsViewGeneral, TheMenuBarSwitchShowsAndWritesTheStatesFlag)
{
    ViewFixture f({});
    auto* toggle = f.find<MiniSwitch>(QStringLiteral("menuBarSwitch"));
    EXPECT_EQ(toggle->accessibleName(), L10n::tr(QStringLiteral("Show icon in menu bar")));
    EXPECT_FALSE(toggle->isChecked());
    f.click(toggle);
    EXPECT_TRUE(f.app.state->showMenuBarIcon());
    EXPECT_TRUE(toggle->isChecked());
    // The other direction: a change made in the state itself has to reach a switch that is already
    // on screen.
    f.app.state->setShowMenuBarIcon(false);
    settleSettings();
    EXPECT_FALSE(toggle->isChecked());
}

TEST(SettingsViewAccount, AnAccountRequestTurnsToTheAccountPageAndIsCleared)
{
    // While the window is open.
    {
        ViewFixture f({.origin = true, .accountPages = true});
        f.app.account->setShowAccount(true);
        settleSettings();
        EXPECT_EQ(f.view->page(), SettingsPage::account);
        // The request is used up once it is served, so a later one can be told apart from it.
        EXPECT_FALSE(f.app.account->showAccount());
        EXPECT_EQ(f.rowsSelectedForAccessibility(), QStringList{QStringLiteral("settings-account")});
    }
    // Already asked before the window comes on screen.
    {
        ViewFixture f({.origin = true, .accountPages = true, .show = false});
        f.app.account->setShowAccount(true);
        // Anything queued by the request is run while the window is still hidden, so the page seen
        // after show() does not depend on a late event.
        settleSettings();
        f.view->show();
        settleSettings();
        EXPECT_EQ(f.view->page(), SettingsPage::account);
        EXPECT_FALSE(f.app.account->showAccount());
    }
}

TEST(SettingsViewAccount, AnAccountRequestWithoutAnAccountPageLeavesThePageAsItIs)
{
    for (bool origin : {false, true}) {
        SCOPED_TRACE(origin ? "origin without account screens" : "no origin");
        ViewFixture f({.origin = origin});
        // Leaving the general page first makes the check meaningful: a view that fell back to its
        // opening page would otherwise look the same as one that stayed.
        f.click(f.view->pageRow(SettingsPage::shortcuts));
        f.app.account->setShowAccount(true);
        settleSettings();
        EXPECT_EQ(f.view->page(), SettingsPage::shortcuts);
        // The request is cleared even though it could not be served, so it does not linger.
        EXPECT_FALSE(f.app.account->showAccount());
        EXPECT_EQ(f.rowsSelectedForAccessibility(), QStringList{QStringLiteral("settings-shortcuts")});
    }
}

TEST(SettingsViewKeyboard, TabReachesEveryControlOfTheGeneralPage)
{
    ViewFixture f({});
    // QApplication reports a focus widget only for an active window, and the loop below depends on
    // it.
    f.view->activateWindow();
    QSet<QString> reached;
    QWidget* start = f.view->pageRow(SettingsPage::general);
    start->setFocus(Qt::TabFocusReason);
    // Thirty steps bound the walk. Going round more than once does no harm, because the names are
    // kept in a set and the order of the stops is not checked.
    for (int i = 0; i < 30; ++i) {
        if (QWidget* focus = QApplication::focusWidget())
            reached.insert(focus->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char* name : {"settings-general", "settings-backup", "appearance-system", "appearance-light",
                             "appearance-dark", "languagePicker", "menuBarSwitch", "opacitySlider"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
}

namespace {

// Every action finishes at once and changes nothing, so the pages can be given actions without any
// cloud work behind them. The co_return turns each body into a coroutine that yields a finished
// task.
class IdleCloudActions final : public CloudSavingActions {
public:
    QCoro::Task<void> setAnonymousCloudSaving(bool) override { co_return; }
    QCoro::Task<void> resumeAnonymousCloudSaving(bool) override { co_return; }
    QCoro::Task<void> acceptGuestTerms() override { co_return; }
    QCoro::Task<void> finishSignIn() override { co_return; }
};

} // namespace

TEST(SettingsViewGallery, DrawsEveryPageInLightAndDarkAndTheGeneralPageInChineseAndThai)
{
    // Declared before the fixture so that it is destroyed after the view that holds its address.
    IdleCloudActions actions;
    ViewFixture f({.origin = true, .accountPages = true, .cloudSavingActions = &actions});
    veltrum::GuestCloudState cloud;
    cloud.enabled = true;
    // Puts the sync state into an enabled guest identity with a fixed label, so the pictures do
    // not depend on real syncing.
    f.app.sync->setActiveKind(veltrum::CloudIdentityKind::guest);
    f.app.sync->setLabel(QStringLiteral("Synced · just now"));
    f.app.sync->setGuestCloud(cloud);
    for (SettingsPage page : SettingsPages::allCases()) {
        f.view->setPage(page);
        settleSettings();
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // The override applies to this window alone, so both schemes can be drawn without
            // writing the appearance preference.
            Appearance::shared().setWindowOverride(f.view.get(), scheme);
            settleSettings();
            const QString name =
                QStringLiteral("settings-window-%1-%2")
                    .arg(SettingsPages::rawValue(page),
                         scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // Only a non-empty result from saving is checked; what the picture looks like is not
            // compared with anything.
            EXPECT_FALSE(saveGallery(f.view.get(), name).isEmpty());
        }
    }
    // The scheme override is lifted before the language pictures, which would otherwise all be
    // drawn in dark, the last scheme of the loop.
    Appearance::shared().setWindowOverride(f.view.get(), std::nullopt);
    f.view->setPage(SettingsPage::general);
    for (const char* language : {"zh-Hans", "th"}) {
        f.app.preferences->setString(QStringLiteral("appLanguage"), QString::fromLatin1(language));
        settleSettings();
        EXPECT_FALSE(
            saveGallery(f.view.get(), QStringLiteral("settings-window-general-") + QLatin1String(language)).isEmpty());
    }
}

// Not a check: prints how long opening the window to its first paint and switching pages take here.
TEST(SettingsViewGallery, MeasuresOpeningAndSwitchingPages)
{
    // Built without ViewFixture, because the fixture's constructor already opens and settles a
    // window, which is the very part timed here.
    TestAppState app([] {
        TestAppState::Options options;
        options.withAccount = true;
        options.withSync = true;
        return options;
    }());
    Theme::install();
    app.load();
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        SettingsViewSetup setup;
        setup.preferences = app.preferences.get();
        setup.log = &app.log.log();
        SettingsView view(*app.state, std::move(setup));
        view.show();
        // repaint() paints at once instead of queuing the work, so the time read next includes the
        // first paint.
        view.repaint();
        const qint64 openMs = timer.elapsed();
        qint64 slowestSwitchMs = 0;
        // The account page is left out because this setup has no factory for it. General comes
        // last, as the window already opens on it.
        for (SettingsPage page : {SettingsPage::shortcuts, SettingsPage::backup, SettingsPage::logs, SettingsPage::help,
                                  SettingsPage::general}) {
            timer.restart();
            view.setPage(page);
            view.repaint();
            // Keeps the longest switch of the round; with no expectation on either time, a slow
            // machine cannot fail the test.
            slowestSwitchMs = qMax(slowestSwitchMs, timer.elapsed());
        }
        std::cout << "settings window: open to first paint " << openMs << " ms, slowest page switch " << slowestSwitchMs
                  << " ms" << std::endl;
    }
}
