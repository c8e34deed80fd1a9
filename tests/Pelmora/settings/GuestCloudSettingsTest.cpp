// The cloud saving card against a fake sync controller and account client, with actions that record each
// call: which state it shows, which controls it offers, and that each control starts its action once.

#include "settings/GuestCloudSettings.h"
#include "AppStateTestAccess.h"
#include "TestAppState.h"
#include "TestEnvironment.h"
#include "platform/L10n.h"
#include "settings/SettingsText.h"
#include "state/CloudSavingActions.h"
#include "ui/MiniSwitch.h"
#include "ui/StyledButton.h"
#include "ui/Theme.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using CardState = GuestCloudSettings::CardState;

namespace {

// Goes through the event queue five times, as handling one event may post the next, before a test
// looks at the card.
void settleCloudCard()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Records each call; the actions change nothing, as a refused or failed action would.
class RecordingCloudActions final : public CloudSavingActions {
public:
    // QCoro tasks start running when called, so the call is in the list at once, whether or not
    // the card awaits the result. The co_return is what makes this body a coroutine, as it awaits
    // nothing.
    QCoro::Task<void> setAnonymousCloudSaving(bool enabled) override
    {
        calls.append(enabled ? QStringLiteral("setAnonymousCloudSaving(true)")
                             : QStringLiteral("setAnonymousCloudSaving(false)"));
        co_return;
    }
    // The argument is recorded because two controls lead here: the retry button passes false and
    // the button for a new copy passes true.
    QCoro::Task<void> resumeAnonymousCloudSaving(bool replacingExpired) override
    {
        calls.append(replacingExpired ? QStringLiteral("resumeAnonymousCloudSaving(true)")
                                      : QStringLiteral("resumeAnonymousCloudSaving(false)"));
        co_return;
    }
    QCoro::Task<void> acceptGuestTerms() override
    {
        calls.append(QStringLiteral("acceptGuestTerms"));
        co_return;
    }
    QCoro::Task<void> finishSignIn() override
    {
        calls.append(QStringLiteral("finishSignIn"));
        co_return;
    }

    QStringList calls;
};

// A transfer in its preparing phase. Set as the cloud state's transition, it is what brings the
// card into its transferring state.
veltrum::GuestCloudTransition pendingTransfer()
{
    return veltrum::GuestCloudTransition(QStringLiteral("0f6b7c1e-1111-4222-8333-944455556666"),
                                         QStringLiteral("guest-1"), QStringLiteral("account-1"), QStringLiteral("r1"),
                                         veltrum::GuestCloudTransition::Phase::preparing, {});
}

// Member order matters here: the card keeps a reference to the state and a pointer to the actions,
// so both are declared before it. The environment and the empty folder come before the app and
// therefore outlast it.
struct CardFixture {
    struct Options {
        // Without an origin the account client is given no service address, one of the two
        // conditions that hide the card.
        bool origin = true;
        // When false, the card gets a null pointer in place of its actions.
        bool actions = true;
        // The legal documents' addresses; none leaves no destination at all.
        bool legalDestinations = true;
    };

    // The variables are set before the app loads and before the card is created, so both find the
    // addresses this case asks for. Origin and label also come before the card, whose first state
    // already depends on them.
    explicit CardFixture(Options options) : app(stateOptions())
    {
        Theme::install();
        if (options.legalDestinations) {
            environment.set("PELMORA_TERMS_URL", "https://legal.example/terms");
            environment.set("PELMORA_PRIVACY_URL", "https://legal.example/privacy");
        } else {
            // An invalid address with no fallback to the bundle, and no bundled copy under an empty root.
            environment.set("PELMORA_TERMS_URL", "ftp://nowhere");
            environment.set("PELMORA_PRIVACY_URL", "ftp://nowhere");
            environment.set("PELMORA_RESOURCES", emptyRoot.path().toUtf8());
        }
        app.load();
        if (options.origin)
            app.account->setOrigin(QUrl(QStringLiteral("https://accounts.example")));
        app.sync->setLabel(QStringLiteral("Synced · just now"));
        card = std::make_unique<GuestCloudSettings>(*app.state, options.actions ? &actions : nullptr);
        card->resize(520, 700);
        card->show();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        settleCloudCard();
    }

    // The card goes first, while the state and actions it uses still exist. Only then are the
    // calls held by the sync controller given up.
    ~CardFixture()
    {
        card.reset();
        app.sync->abandonHeld();
    }

    static TestAppState::Options stateOptions()
    {
        TestAppState::Options options;
        options.withAccount = true;
        options.withSync = true;
        return options;
    }

    // Gives null when no child has both this name and this type. Callers that use the result
    // directly rely on the widget being there in that state.
    template <typename T = QWidget> T* find(const QString& name) const { return card->findChild<T*>(name); }
    // A widget that was never created and one that is hidden give the same answer, so tests need
    // not know which way the card leaves a control out.
    bool shows(const QString& name) const
    {
        QWidget* widget = find(name);
        // isVisibleTo() looks at the widget and its parents below the card but leaves out whether
        // the card itself is hidden, so that is asked separately. Otherwise a control in a hidden
        // card would count as shown.
        return widget != nullptr && widget->isVisibleTo(card.get()) && card->isVisible();
    }

    void click(QAbstractButton* button)
    {
        // Checked first, so a control missing from the current state gives a test failure instead
        // of a crash. The assertions leave this helper only, so the test itself goes on.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settleCloudCard();
    }

    ScopedEnv environment;
    TempDir emptyRoot;
    TestAppState app;
    RecordingCloudActions actions;
    std::unique_ptr<GuestCloudSettings> card;
};

// The card's condition as the sync controller reports it.
struct CloudCondition {
    bool enabled = false;
    bool expired = false;
    bool migrated = false;
    bool transfer = false;
    // With the other defaults this is the "off" state: guest saving could be used but is not
    // enabled.
    bool canUse = true;
    std::optional<veltrum::CloudIdentityKind> kind = std::nullopt;
};

// Starts from a new cloud state each time, so flags of an earlier condition do not carry over. The
// sync phase and the request to accept terms are not touched; tests that set those must reset them
// themselves.
void setCondition(CardFixture& f, const CloudCondition& c)
{
    veltrum::GuestCloudState cloud;
    cloud.enabled = c.enabled;
    cloud.expired = c.expired;
    if (c.migrated)
        cloud.retiredReason = QStringLiteral("migrated");
    if (c.transfer)
        cloud.transition = pendingTransfer();
    // The events are handled once, after the last of these calls, so tests check the card only
    // with the full condition in place.
    f.app.sync->setCanUseGuestCloud(c.canUse);
    f.app.sync->setActiveKind(c.kind);
    f.app.sync->setGuestCloud(cloud);
    settleCloudCard();
}

} // namespace

// All cases use one card, so each also shows that the controls of the case before it are gone. The
// order of the cases therefore adds to what is tested.
TEST(GuestCloudSettings, ShowsOneStateAtATimeWithItsControls)
{
    using veltrum::CloudIdentityKind;
    // The cases also show which condition wins: "moved" and "expired" are enabled with a guest
    // identity, just like "active", yet take their own state. "active" and "waiting" differ only
    // in the identity: without one, saving has yet to start.
    const struct {
        const char* name;
        CloudCondition condition;
        CardState state;
        QStringList shown;
        QStringList absent;
        QString status;
    } cases[] = {
        {"member bound", {.canUse = false, .kind = CloudIdentityKind::member}, CardState::hidden, {}, {}, {}},
        {"transferring",
         {.transfer = true, .canUse = false},
         CardState::transferring,
         {"guestCloudTransfer", "finishTransferButton"},
         {"anonymous-cloud-saving", "cloudStatusRow"},
         {}},
        {"off",
         {},
         CardState::off,
         {"anonymous-cloud-saving", "cloudUploadText", "cloudLinks", "cloudOffText"},
         {"cloudStatusRow", "cloudExpiredRow", "cloudMovedText", "guestCloudTransfer"},
         {}},
        {"moved",
         {.enabled = true, .migrated = true, .kind = CloudIdentityKind::guest},
         CardState::moved,
         {"anonymous-cloud-saving", "cloudMovedText"},
         {"cloudStatusRow", "cloudExpiredRow", "newCloudCopyButton", "cloudStatusRetryButton"},
         {}},
        {"expired",
         {.enabled = true, .expired = true, .kind = CloudIdentityKind::guest},
         CardState::expired,
         {"cloudExpiredRow", "newCloudCopyButton"},
         {"cloudStatusRow", "cloudStatusRetryButton", "cloudMovedText"},
         {}},
        {"active",
         {.enabled = true, .kind = CloudIdentityKind::guest},
         CardState::active,
         {"cloudStatusRow", "cloudStatusRetryButton"},
         {"cloudExpiredRow", "cloudMovedText"},
         QStringLiteral("Synced · just now")},
        {"waiting",
         {.enabled = true},
         CardState::waiting,
         {"cloudStatusRow", "cloudStatusRetryButton"},
         {"cloudExpiredRow", "cloudMovedText"},
         QStringLiteral("Cloud saving will start when connected.")},
    };
    CardFixture f({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCondition(f, c.condition);
        EXPECT_EQ(f.card->cardState(), c.state);
        // The card hides itself as a whole, so for the hidden state the lists of controls can stay
        // empty.
        EXPECT_EQ(f.card->isVisible(), c.state != CardState::hidden);
        for (const QString& name : c.shown)
            EXPECT_TRUE(f.shows(name)) << qPrintable(name);
        for (const QString& name : c.absent)
            EXPECT_FALSE(f.shows(name)) << qPrintable(name);
        // The switch is not offered in these two states, so there is nothing to compare. In the
        // others it has to follow the stored value, even when the copy has expired or moved.
        if (c.state != CardState::hidden && c.state != CardState::transferring) {
            EXPECT_EQ(f.find<MiniSwitch>(QStringLiteral("anonymous-cloud-saving"))->isChecked(), c.condition.enabled);
        }
        // An empty status means that the case makes no claim about the line, not that the line has
        // to be empty.
        if (!c.status.isEmpty()) {
            EXPECT_EQ(f.find<SettingsText>(QStringLiteral("cloudStatusText"))->text(), c.status);
        }
        // No case asks for new terms, through neither the account client nor the sync phase, so
        // the group must not appear in any state.
        EXPECT_FALSE(f.shows(QStringLiteral("guestCloudTerms")));
    }
    // The status line is asked for at the state's time.
    ASSERT_FALSE(f.app.sync->labelTimes().isEmpty());
    EXPECT_EQ(f.app.sync->labelTimes().last(), f.app.state->clock().now().toDateTime());
}

TEST(GuestCloudSettings, IsHiddenWithoutAnOriginOrWithoutActions)
{
    // Each round builds its own fixture, because origin and actions are fixed when the card is
    // made. Exactly one of the two is missing in each round.
    for (const CardFixture::Options options :
         {CardFixture::Options{.origin = false}, CardFixture::Options{.actions = false}}) {
        SCOPED_TRACE(options.origin ? "no actions" : "no origin");
        CardFixture f(options);
        // With both present this would be the "active" state, so it is the missing part alone that
        // hides the card.
        setCondition(f, {.enabled = true, .kind = veltrum::CloudIdentityKind::guest});
        EXPECT_EQ(f.card->cardState(), CardState::hidden);
        EXPECT_FALSE(f.card->isVisible());
        // Also with a transfer pending.
        setCondition(f, {.transfer = true});
        EXPECT_FALSE(f.card->isVisible());
    }
}

TEST(GuestCloudSettings, EachControlStartsItsActionOnceAndTheSwitchKeepsTheStoredValue)
{
    CardFixture f({});
    setCondition(f, {});
    auto* toggle = f.find<MiniSwitch>(QStringLiteral("anonymous-cloud-saving"));
    EXPECT_EQ(toggle->accessibleName(), L10n::tr(QStringLiteral("Save my tasks online")));
    // Saving is off, so the click asks for true. The recorded action stores nothing, which lets
    // the next check tell a switch that follows the stored value from one that flips by itself.
    f.click(toggle);
    EXPECT_EQ(f.actions.calls, QStringList{QStringLiteral("setAnonymousCloudSaving(true)")});
    // Nothing was stored: the switch still shows off.
    EXPECT_FALSE(toggle->isChecked());

    setCondition(f, {.enabled = true, .kind = veltrum::CloudIdentityKind::guest});
    f.actions.calls.clear();
    // Saving is now stored as on, so the same control asks for false.
    f.click(toggle);
    f.click(f.find<StyledButton>(QStringLiteral("cloudStatusRetryButton")));
    // No identity is set this time; the expired state and its button do not depend on one.
    setCondition(f, {.enabled = true, .expired = true});
    f.click(f.find<StyledButton>(QStringLiteral("newCloudCopyButton")));
    setCondition(f, {.transfer = true, .canUse = false});
    f.click(f.find<StyledButton>(QStringLiteral("finishTransferButton")));
    // The transfer is still pending, so the button for the terms is used here while the card is in
    // its transferring state.
    f.app.account->setGuestTermsUpdateRequired(true);
    settleCloudCard();
    f.click(f.find<StyledButton>(QStringLiteral("acceptTermsButton")));
    // Comparing the full list shows that five clicks gave five calls in the same order, so no
    // control starts its action twice.
    EXPECT_EQ(f.actions.calls, (QStringList{"setAnonymousCloudSaving(false)", "resumeAnonymousCloudSaving(false)",
                                            "resumeAnonymousCloudSaving(true)", "finishSignIn", "acceptGuestTerms"}));
}

TEST(GuestCloudSettings, TheTermsGroupJoinsTransferringAndOffStates)
{
    // Either source is enough: in the first two cases the account client asks while the phase is
    // idle, in the third the client does not ask and the sync phase alone brings up the group.
    const struct {
        const char* name;
        CloudCondition condition;
        bool clientAsks;
        SyncPhase phase;
    } cases[] = {
        {"transferring, client asks", {.transfer = true, .canUse = false}, true, SyncPhase::idle},
        {"off, client asks", {}, true, SyncPhase::idle},
        {"off, terms phase", {}, false, SyncPhase::terms},
    };
    CardFixture f({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources are set in every round because the card is shared; a value left from the
        // case before would hide which source has worked.
        f.app.account->setGuestTermsUpdateRequired(c.clientAsks);
        f.app.sync->setPhase(c.phase);
        setCondition(f, c.condition);
        EXPECT_TRUE(f.shows(QStringLiteral("guestCloudTerms")));
        EXPECT_TRUE(f.shows(QStringLiteral("acceptTermsButton")));
    }
    // With the client's request withdrawn and the phase moved on to one that is not about terms,
    // nothing is left to keep the group.
    f.app.account->setGuestTermsUpdateRequired(false);
    f.app.sync->setPhase(SyncPhase::offline);
    settleCloudCard();
    EXPECT_FALSE(f.shows(QStringLiteral("guestCloudTerms")));
}

TEST(GuestCloudSettings, TheMessageAndTheBusyFlag)
{
    CardFixture f({});
    setCondition(f, {.enabled = true, .kind = veltrum::CloudIdentityKind::guest});
    // The terms are asked for so that their button is on the card and its disabled state can be
    // checked as well.
    f.app.account->setGuestTermsUpdateRequired(true);
    EXPECT_FALSE(f.shows(QStringLiteral("cloudSavingMessage")));

    // Message and busy flag are written directly into the state, because the recording actions
    // would never set either of them.
    AppStateTestAccess::setCloudSavingMessage(*f.app.state,
                                              QStringLiteral("Account service unavailable. Try again later."));
    AppStateTestAccess::setSwitchingAccount(*f.app.state, true);
    settleCloudCard();
    EXPECT_TRUE(f.shows(QStringLiteral("cloudSavingMessage")));
    EXPECT_EQ(f.find<SettingsText>(QStringLiteral("cloudSavingMessage"))->text(),
              QStringLiteral("Account service unavailable. Try again later."));
    // Looked up by their common base class, since the switch and the two buttons are of different
    // types.
    for (const char* name : {"anonymous-cloud-saving", "cloudStatusRetryButton", "acceptTermsButton"})
        EXPECT_FALSE(f.find<QAbstractButton>(QString::fromLatin1(name))->isEnabled()) << name;
    // The links start no action, so they stay usable while an account switch is under way.
    for (const char* name : {"termsLink", "privacyLink"}) {
        for (QAbstractButton* link : f.card->findChildren<QAbstractButton*>(QString::fromLatin1(name))) {
            EXPECT_TRUE(link->isEnabled()) << name;
        }
    }
    // A click on a disabled control starts nothing.
    QTest::mouseClick(f.find<QAbstractButton>(QStringLiteral("cloudStatusRetryButton")), Qt::LeftButton);
    // The test has made no other click, so an empty list is enough to show that the disabled
    // button started nothing.
    EXPECT_TRUE(f.actions.calls.isEmpty());

    AppStateTestAccess::setSwitchingAccount(*f.app.state, false);
    settleCloudCard();
    EXPECT_TRUE(f.find<QAbstractButton>(QStringLiteral("cloudStatusRetryButton"))->isEnabled());
    // The message stays until an action clears it.
    EXPECT_TRUE(f.shows(QStringLiteral("cloudSavingMessage")));
    // An empty optional is the cleared message; the line then leaves the card instead of staying
    // there without text.
    AppStateTestAccess::setCloudSavingMessage(*f.app.state, std::nullopt);
    settleCloudCard();
    EXPECT_FALSE(f.shows(QStringLiteral("cloudSavingMessage")));
}

TEST(GuestCloudSettings, LinksOpenTheLegalDocumentsAndAreLeftOutWithoutADestination)
{
    {
        // Each block has its own fixture, and the first is destroyed before the second sets the
        // same environment variables to other values.
        CardFixture f({});
        setCondition(f, {});
        // Asks for all links of this name because the card may hold more than one; the text is
        // checked on the first.
        const QList<QAbstractButton*> terms = f.card->findChildren<QAbstractButton*>(QStringLiteral("termsLink"));
        ASSERT_FALSE(terms.isEmpty());
        EXPECT_EQ(terms.first()->text(), QStringLiteral("Terms"));
        EXPECT_EQ(f.card->findChildren<QAbstractButton*>(QStringLiteral("privacyLink")).first()->text(),
                  QStringLiteral("Privacy"));
    }
    {
        CardFixture f({.legalDestinations = false});
        // Set so that the button for accepting the terms is on the card, which the last check
        // needs.
        f.app.account->setGuestTermsUpdateRequired(true);
        setCondition(f, {});
        // The row itself remains when both links are left out, and the terms can still be accepted
        // without a document to open.
        EXPECT_TRUE(f.shows(QStringLiteral("cloudLinks")));
        EXPECT_TRUE(f.card->findChildren<QAbstractButton*>(QStringLiteral("termsLink")).isEmpty());
        EXPECT_TRUE(f.card->findChildren<QAbstractButton*>(QStringLiteral("privacyLink")).isEmpty());
        EXPECT_TRUE(f.shows(QStringLiteral("acceptTermsButton")));
    }
}
