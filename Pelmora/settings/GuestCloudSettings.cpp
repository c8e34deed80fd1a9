/*
 * Builds every group of the card once, in the constructor, and afterwards only shows, hides, fills
 * and enables them. Signals from the sync controller, the account client, the state and the
 * language notifier all lead to refresh(), which asks cardState() for a single state and derives
 * most of the visibility from it; showsTerms() and the state's message decide the terms group and
 * the failure line separately. Clicks travel the other way, into the cloud-saving actions, and
 * their results become visible when one of those signals runs refresh() again.
 */
#include "settings/GuestCloudSettings.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/LegalDocument.h"
#include "platform/UrlOpener.h"
#include "settings/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "settings/SettingsText.h"
#include "state/AppState.h"
#include "state/CloudSavingActions.h"
#include "state/SpaceSync.h"
#include "ui/MiniSwitch.h"
#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// A legal link: its title in 12 px medium, in the accent's ink, with nothing around it.
class GuestCloudLinkStyle : public ButtonStyle {
public:
    // With fill and highlight transparent, a press shows only as the underline and a disabled link
    // only as the lower opacity.
    ButtonLook look(const StyledButton& button) const override
    {
        ButtonLook look;
        look.fill = Qt::transparent;
        look.highlight = Qt::transparent;
        look.label = Theme::accentInk().resolve(&button);
        look.font = TextStyles::systemFont(12, QFont::Medium);
        look.font.setUnderline(button.isDown());
        look.opacity = button.isEnabled() ? 1.0 : SettingsButtonStyle::disabledOpacity;
        return look;
    }
};

// An empty key skips the static text. The status line and the failure message rely on this,
// because refresh() writes their words itself.
SettingsText* guestCloudText(const QString& key, int pixelSize, QFont::Weight weight, const ThemeColor& color,
                             const QString& objectName, QWidget* parent)
{
    auto* text = new SettingsText(TextStyles::systemFont(pixelSize, weight), color, 0, parent);
    text->setObjectName(objectName);
    if (!key.isEmpty())
        L10n::setStaticText(text, key);
    return text;
}

StyledButton* guestCloudButton(const QString& key, const QString& objectName, QWidget* parent)
{
    auto* button = new StyledButton(SettingsButtonStyle::shared(SettingsButtonStyle::Kind::secondary), parent);
    button->setObjectName(objectName);
    L10n::setStaticText(button, key);
    themeButtonFocus(button, SettingsButtonStyle::cornerRadius);
    return button;
}

// Returns the group widget and hands its new layout back through the reference, overwriting
// whatever pointer the caller passed. The zero margins keep nested groups flush with each other,
// so only the spacing separates their rows.
QWidget* guestCloudGroup(const QString& objectName, QVBoxLayout*& layout, QWidget* parent, int spacing = 10)
{
    auto* group = new QWidget(parent);
    group->setObjectName(objectName);
    layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return group;
}

} // namespace

// The base card starts with null content because the groups need this card as an ancestor while
// they are built; setContent() supplies them near the end. All member widgets have to exist before
// the first refresh(), which uses them without null checks.
GuestCloudSettings::GuestCloudSettings(AppState& state, CloudSavingActions* actions, QWidget* parent)
    : SettingsCard(QStringLiteral("Cloud saving without signing in"), nullptr, parent), m_state(&state),
      m_actions(actions)
{
    setObjectName(QStringLiteral("guestCloudSettings"));
    QVBoxLayout* rows = nullptr;
    // The outer column sets its groups 14 apart, wider than the default 10 between the rows inside
    // a group.
    auto* content = guestCloudGroup(QStringLiteral("guestCloudContent"), rows, this, 14);

    // A transfer into an account is pending.
    QVBoxLayout* transferLayout = nullptr;
    // This group and the switch group are alternatives: on a visible card refresh() shows exactly
    // one of them.
    m_transferGroup = guestCloudGroup(QStringLiteral("guestCloudTransfer"), transferLayout, content);
    transferLayout->addWidget(guestCloudText(QStringLiteral("Finishing cloud data transfer…"), 13, QFont::DemiBold,
                                             Theme::ink(), QStringLiteral("transferTitle"), m_transferGroup));
    transferLayout->addWidget(guestCloudText(QStringLiteral("Your tasks are safe on this Mac. Finish signing in to "
                                                            "complete the transfer before editing."),
                                             12, QFont::Normal, Theme::muted(), QStringLiteral("transferText"),
                                             m_transferGroup));
    m_transferRetry =
        guestCloudButton(QStringLiteral("Retry"), QStringLiteral("finishTransferButton"), m_transferGroup);
    // The actions pointer may be null. cardState() then hides the card, and the guard here keeps a
    // click sent from code from calling through it.
    connect(m_transferRetry, &QAbstractButton::clicked, this, [this] {
        if (m_actions)
            m_actions->finishSignIn();
    });
    transferLayout->addWidget(m_transferRetry, 0, Qt::AlignLeft);
    rows->addWidget(m_transferGroup);

    // The switch and what it means.
    QVBoxLayout* switchLayout = nullptr;
    m_switchGroup = guestCloudGroup(QStringLiteral("guestCloudSwitchGroup"), switchLayout, content);
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(10);
    auto* switchTitle = new QLabel(m_switchGroup);
    switchTitle->setObjectName(QStringLiteral("cloudSwitchTitle"));
    switchTitle->setTextFormat(Qt::PlainText);
    switchTitle->setFont(TextStyles::systemFont(13));
    Theme::setColor(switchTitle, QPalette::WindowText, Theme::ink());
    L10n::setStaticText(switchTitle, QStringLiteral("Save my tasks online"));
    switchRow->addWidget(switchTitle);
    switchRow->addStretch(1);
    m_switch = new MiniSwitch(MiniSwitch::settingsTrackSize, m_switchGroup);
    m_switch->setObjectName(QStringLiteral("anonymous-cloud-saving"));
    // The words go to the accessibleName property because the switch shows no text of its own; a
    // screen reader then announces the same words as the title beside it.
    L10n::setStaticText(m_switch, QStringLiteral("Save my tasks online"), "accessibleName");
    switchTitle->setBuddy(m_switch);
    // By the time clicked arrives the button has already flipped itself, so the argument carries
    // the wanted value while refresh() puts the stored one back. With saving stored as off, a
    // click gives enabled = true, refresh() unchecks the switch, and the action is then asked for
    // true. Calling the action first would let the refresh come after whatever it had already
    // changed.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool enabled) {
        // The switch follows the stored value only; the action's outcome arrives through the controller.
        refresh();
        if (m_actions)
            m_actions->setAnonymousCloudSaving(enabled);
    });
    switchRow->addWidget(m_switch);
    switchLayout->addLayout(switchRow);
    switchLayout->addWidget(guestCloudText(
        QStringLiteral("Turning this on uploads this Mac's tasks, notes, subtasks, projects and tags to Pelmora, "
                       "including existing data. No email is needed. Signing in transfers this data to your "
                       "account."),
        12, QFont::Normal, Theme::muted(), QStringLiteral("cloudUploadText"), m_switchGroup));
    switchLayout->addWidget(guestCloudText(QStringLiteral("Continuing means accepting the current terms and "
                                                          "privacy policy."),
                                           12, QFont::Normal, Theme::muted(), QStringLiteral("cloudTermsText"),
                                           m_switchGroup));
    switchLayout->addWidget(makeLinksRow(QStringLiteral("cloudLinks")));
    switchLayout->addWidget(guestCloudText(
        QStringLiteral("Turning it off stops uploads. The anonymous cloud copy expires after 90 days without use; "
                       "your local tasks remain. Keep an exported backup if you clear this app or its "
                       "credentials."),
        12, QFont::Normal, Theme::muted(), QStringLiteral("cloudOffText"), m_switchGroup));

    // This text, the expired row and the status row exclude one another: refresh() shows at most
    // one of them, and none while saving is off.
    m_movedText = guestCloudText(QStringLiteral("This cloud copy has already moved to an account. Sign in to that "
                                                "account to continue."),
                                 12, QFont::Normal, Theme::muted(), QStringLiteral("cloudMovedText"), m_switchGroup);
    switchLayout->addWidget(m_movedText);

    QVBoxLayout* expiredLayout = nullptr;
    m_expiredRow = guestCloudGroup(QStringLiteral("cloudExpiredRow"), expiredLayout, m_switchGroup);
    expiredLayout->addWidget(guestCloudText(QStringLiteral("Cloud copy expired. Your tasks are still on this Mac."), 12,
                                            QFont::Normal, Theme::muted(), QStringLiteral("cloudExpiredText"),
                                            m_expiredRow));
    m_newCopy =
        guestCloudButton(QStringLiteral("Save a new cloud copy"), QStringLiteral("newCloudCopyButton"), m_expiredRow);
    // Uses the same action as the Retry button of the status row, but passes true, because here
    // the user asks for a new copy; Retry passes false.
    connect(m_newCopy, &QAbstractButton::clicked, this, [this] {
        if (m_actions)
            m_actions->resumeAnonymousCloudSaving(true);
    });
    expiredLayout->addWidget(m_newCopy, 0, Qt::AlignLeft);
    switchLayout->addWidget(m_expiredRow);

    m_statusRow = new QWidget(m_switchGroup);
    m_statusRow->setObjectName(QStringLiteral("cloudStatusRow"));
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    auto* cloudSymbol = new SymbolView(QStringLiteral("icloud"), 12, Theme::muted(), m_statusRow);
    statusLayout->addWidget(cloudSymbol, 0, Qt::AlignVCenter);
    // Created without a key, since its words depend on the card's state and, while active, on the
    // current time. The stretch of 1 below gives it the free width and keeps Retry at the far end
    // of the row.
    m_statusText =
        guestCloudText(QString(), 12, QFont::Normal, Theme::muted(), QStringLiteral("cloudStatusText"), m_statusRow);
    statusLayout->addWidget(m_statusText, 1, Qt::AlignVCenter);
    m_statusRetry = guestCloudButton(QStringLiteral("Retry"), QStringLiteral("cloudStatusRetryButton"), m_statusRow);
    connect(m_statusRetry, &QAbstractButton::clicked, this, [this] {
        if (m_actions)
            m_actions->resumeAnonymousCloudSaving(false);
    });
    statusLayout->addWidget(m_statusRetry, 0, Qt::AlignVCenter);
    switchLayout->addWidget(m_statusRow);
    rows->addWidget(m_switchGroup);

    // Changed terms.
    QVBoxLayout* termsLayout = nullptr;
    // A child of the outer content and not of the switch group, so changed terms can also be
    // accepted while the transfer group has replaced the switch.
    m_termsGroup = guestCloudGroup(QStringLiteral("guestCloudTerms"), termsLayout, content);
    termsLayout->addWidget(makeLinksRow(QStringLiteral("termsLinks")));
    m_acceptTerms =
        guestCloudButton(QStringLiteral("Accept current terms"), QStringLiteral("acceptTermsButton"), m_termsGroup);
    connect(m_acceptTerms, &QAbstractButton::clicked, this, [this] {
        if (m_actions)
            m_actions->acceptGuestTerms();
    });
    termsLayout->addWidget(m_acceptTerms, 0, Qt::AlignLeft);
    rows->addWidget(m_termsGroup);

    // The last action's failure, as the state words it.
    m_message =
        guestCloudText(QString(), 12, QFont::Normal, Theme::high(), QStringLiteral("cloudSavingMessage"), content);
    rows->addWidget(m_message);
    setContent(content);

    // Both the sync controller and the account client are optional, and connect() needs a real
    // sender. cardState() tests for them again on its own.
    if (SpaceSync* sync = state.sync())
        connect(sync, &SpaceSync::changed, this, &GuestCloudSettings::refresh);
    if (AccountAccess* account = state.account())
        connect(account, &AccountAccess::guestTermsUpdateRequiredChanged, this, &GuestCloudSettings::refresh);
    connect(&state, &AppState::isSwitchingAccountChanged, this, &GuestCloudSettings::refresh);
    connect(&state, &AppState::cloudSavingMessageChanged, this, &GuestCloudSettings::refresh);
    // The status line is translated at the moment it is set, not through a static key, so a new
    // language reaches it only by another refresh.
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &GuestCloudSettings::refresh);
    // No signal has fired yet, so this call sets the first visibility, texts and enabled states.
    refresh();
}

// Builds a fresh row on each call, since a widget can sit in one place only and both the switch
// group and the terms group need the links. The card is just the first parent: adding the row to a
// group's layout moves it under that group. If no document has a destination, the row stays empty
// apart from its stretch.
QWidget* GuestCloudSettings::makeLinksRow(const QString& objectName)
{
    // One style object serves the links of both rows. Sharing works because the style holds no
    // state and reads everything from the button it is given.
    static const std::shared_ptr<const ButtonStyle> linkStyle = std::make_shared<GuestCloudLinkStyle>();
    auto* row = new QWidget(this);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const struct {
        LegalDocument document;
        const char* title;
        const char* objectName;
    } links[] = {{LegalDocument::terms, "Terms", "termsLink"}, {LegalDocument::privacy, "Privacy", "privacyLink"}};
    for (const auto& entry : links) {
        // A document without a destination gets no button at all, so no link is shown that has
        // nothing to open.
        const std::optional<QUrl> destination = LegalDocuments::destination(entry.document);
        if (!destination)
            continue;
        auto* link = new StyledButton(linkStyle, row);
        link->setObjectName(QString::fromLatin1(entry.objectName));
        link->setCursor(Qt::PointingHandCursor);
        L10n::setStaticText(link, QString::fromLatin1(entry.title));
        themeButtonFocus(link, 4);
        // The address is copied into the handler because destination ends with this pass of the
        // loop. Using the link as context ends the connection together with the button.
        connect(link, &QAbstractButton::clicked, link, [url = *destination] { UrlOpener::standard().open(url); });
        layout->addWidget(link, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return row;
}

// The first matching test wins, so the order carries meaning. An enabled copy that is both retired
// as "migrated" and expired gives moved, because retirement is tested before expiry; the user is
// then told to sign in and is not offered a new copy. Any result other than hidden guarantees that
// the state, the actions, the sync controller and the account client exist, which refresh()
// depends on.
GuestCloudSettings::CardState GuestCloudSettings::cardState() const
{
    if (!m_state || !m_actions)
        return CardState::hidden;
    const SpaceSync* sync = m_state->sync();
    const AccountAccess* account = m_state->account();
    if (!sync || !account || !account->origin())
        return CardState::hidden;
    const veltrum::GuestCloudState cloud = sync->guestCloud();
    // Tested before canUseGuestCloud(), so a pending transfer stays visible even where guest
    // saving is not usable.
    if (cloud.transition)
        return CardState::transferring;
    if (!sync->canUseGuestCloud())
        return CardState::hidden;
    // Comes before the retirement and expiry tests: while saving is switched off, neither of those
    // notes is shown.
    if (!cloud.enabled)
        return CardState::off;
    if (cloud.retiredReason == QStringLiteral("migrated"))
        return CardState::moved;
    if (cloud.expired)
        return CardState::expired;
    // Enabled alone is not enough for active: the sync must currently run under the guest
    // identity. Until it does, the card reports waiting.
    if (sync->activeKind() == veltrum::CloudIdentityKind::guest)
        return CardState::active;
    return CardState::waiting;
}

// Either source is enough: the account client's flag or the sync phase. A missing client or
// controller counts as not asking.
bool GuestCloudSettings::showsTerms() const
{
    if (!m_state)
        return false;
    const AccountAccess* account = m_state->account();
    const SpaceSync* sync = m_state->sync();
    return (account && account->guestTermsUpdateRequired()) || (sync && sync->phase() == SyncPhase::terms);
}

// Brings every widget in line with the current state. It can run any number of times, because it
// sets each value outright and keeps nothing from the previous run.
void GuestCloudSettings::refresh()
{
    const CardState shown = cardState();
    setVisible(shown != CardState::hidden);
    // Has to return before the dereference below, since hidden may mean that the state or its sync
    // controller is gone. The inner widgets keep their last settings, unseen, until a later
    // refresh shows the card again.
    if (shown == CardState::hidden)
        return;
    const SpaceSync& sync = *m_state->sync();
    const veltrum::GuestCloudState cloud = sync.guestCloud();

    m_transferGroup->setVisible(shown == CardState::transferring);
    m_switchGroup->setVisible(shown != CardState::transferring);
    // setChecked() does not emit clicked, so writing the stored value back cannot start the action
    // or call refresh() again.
    m_switch->setChecked(cloud.enabled);
    m_movedText->setVisible(shown == CardState::moved);
    m_expiredRow->setVisible(shown == CardState::expired);
    m_statusRow->setVisible(shown == CardState::active || shown == CardState::waiting);
    // The label is worked out for the time of the state's clock. In the other states the old text
    // may remain, because the status row is hidden then.
    if (shown == CardState::active)
        m_statusText->setText(sync.label(m_state->clock().now().toDateTime()));
    else if (shown == CardState::waiting)
        m_statusText->setText(L10n::tr(QStringLiteral("Cloud saving will start when connected.")));
    m_termsGroup->setVisible(showsTerms());

    const std::optional<QString>& message = m_state->cloudSavingMessage();
    // Having no message and hiding the line go together; the text is emptied as well, so an old
    // failure does not linger in the hidden widget.
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));

    // Every button that starts a cloud-saving action belongs in this list, or it would stay
    // clickable during an account switch. The legal links are left out because they only open a
    // page. The casts give the braced list one element type.
    const bool idle = !m_state->isSwitchingAccount();
    for (QWidget* control :
         {static_cast<QWidget*>(m_switch), static_cast<QWidget*>(m_transferRetry), static_cast<QWidget*>(m_newCopy),
          static_cast<QWidget*>(m_statusRetry), static_cast<QWidget*>(m_acceptTerms)})
        control->setEnabled(idle);
}

} // namespace pelmora
