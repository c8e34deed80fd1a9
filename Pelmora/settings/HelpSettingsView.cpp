/*
 * Lays out the help page and runs its tools. The constructor builds a single scrolling column, and
 * its buttons lead to openLegalDocument(), copyFeedbackTemplate() and confirmReset(). All three
 * report through setMessage(), which feeds the one notice at the bottom of the column. The reset
 * is a coroutine that waits for a dialog, so it holds the page through a QPointer and uses m_reset
 * to keep a second confirmation from opening meanwhile.
 */
#include "settings/HelpSettingsView.h"

#include "platform/BuildIdentity.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "platform/UrlOpener.h"
#include "settings/SettingsButtonStyle.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsPageHeader.h"
#include "settings/SettingsText.h"
#include "state/AppState.h"
#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// This is the lookup key, not the shown text. Both users translate it when they report a failure,
// so the message comes out in the language in force at that moment.
const QString operationFailed = QStringLiteral("Operation failed. Try again.");

constexpr int helpCardLineSpacing = 8;

// Made without a parent; the layout it is added to gives it one, and with that an owner. A caller
// that did not add it would have to delete it.
SettingsText* helpCardText(const QString& key, const QString& objectName)
{
    auto* text = new SettingsText(TextStyles::font(TextStyle::body), Theme::ink(), 2);
    text->setObjectName(objectName);
    L10n::setStaticText(text, key);
    return text;
}

// Like helpCardText(), this returns a button without a parent, which the caller must place in a
// layout.
StyledButton* helpPageButton(SettingsButtonStyle::Kind kind, const QString& key, const QString& objectName)
{
    auto* button = new StyledButton(SettingsButtonStyle::shared(kind));
    button->setObjectName(objectName);
    L10n::setStaticText(button, key);
    return button;
}

} // namespace

// Everything below is built into a plain content widget, which setWidget() hands to the scroll
// area at the end. The notice and the version label are therefore owned by that content, and the
// members only point to them.
HelpSettingsView::HelpSettingsView(AppState& state, BundleInfo info, QWidget* parent)
    : QScrollArea(parent), m_state(state), m_info(std::move(info))
{
    setObjectName(QStringLiteral("helpSettingsView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpSettingsContent"));
    content->setAutoFillBackground(true);
    Theme::setColor(content, QPalette::Window, Theme::window());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);

    layout->addWidget(new SettingsPageHeader(QStringLiteral("Help & about"),
                                             QStringLiteral("Local tools for keeping your data safe.")));

    // The product name and the shape of this line are the same in every language.
    m_version = new QLabel(versionLine());
    m_version->setObjectName(QStringLiteral("versionLine"));
    m_version->setTextFormat(Qt::PlainText);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_version->setFont(TextStyles::font(TextStyle::headline));
    Theme::setColor(m_version, QPalette::WindowText, Theme::ink());
    layout->addWidget(m_version);

    auto* help = new QWidget;
    auto* helpLines = new QVBoxLayout(help);
    helpLines->setContentsMargins(0, 0, 0, 0);
    helpLines->setSpacing(helpCardLineSpacing);
    const QStringList lines{
        QStringLiteral("Tasks stay on this device. Signing in does not upload or sync tasks."),
        QStringLiteral("Export backups regularly. Import replaces local data. Use recovery if data cannot be loaded."),
        QStringLiteral("Notifications depend on system permission. Review notification settings when reminders fail."),
        QStringLiteral("Logs contain technical event codes, not task contents. Preview before sharing."),
        QStringLiteral("Use Data backup for recovery and Logs & diagnostics for troubleshooting."),
    };
    // The object names count from 1 while the index counts from 0: the first line becomes
    // offlineHelpLine1 and the fifth, at i = 4, offlineHelpLine5.
    for (qsizetype i = 0; i < lines.size(); ++i)
        helpLines->addWidget(helpCardText(lines[i], QStringLiteral("offlineHelpLine%1").arg(i + 1)));
    auto* helpCard = new SettingsCard(QStringLiteral("Offline help"), help);
    helpCard->setObjectName(QStringLiteral("offlineHelpCard"));
    layout->addWidget(helpCard);

    auto* legal = new QWidget;
    auto* legalLines = new QVBoxLayout(legal);
    legalLines->setContentsMargins(0, 0, 0, 0);
    legalLines->setSpacing(helpCardLineSpacing);
    for (LegalDocument document : LegalDocumentRaw::allCases()) {
        // Whatever is not the terms is titled "Privacy", so a further document would need its own
        // branch here.
        const QString key = document == LegalDocument::terms ? QStringLiteral("Terms") : QStringLiteral("Privacy");
        StyledButton* link = helpPageButton(SettingsButtonStyle::Kind::quiet, key,
                                            QStringLiteral("legalLink-") + LegalDocumentRaw::rawValue(document));
        link->setCursor(Qt::PointingHandCursor);
        // A link is built for each document without asking whether it has a destination;
        // openLegalDocument() finds out on the click and reports a failure. The document is
        // captured by value, as the loop variable ends with its pass.
        connect(link, &StyledButton::clicked, this, [this, document] { openLegalDocument(document); });
        legalLines->addWidget(link, 0, Qt::AlignLeft);
    }
    legalLines->addWidget(helpCardText(
        QStringLiteral("The Mac client uses Apple system frameworks. Web dependency notices are included with the Web "
                       "app."),
        QStringLiteral("legalNotice")));
    auto* legalCard = new SettingsCard(QStringLiteral("Legal & notices"), legal);
    legalCard->setObjectName(QStringLiteral("legalCard"));
    layout->addWidget(legalCard);

    StyledButton* copy = helpPageButton(SettingsButtonStyle::Kind::secondary, QStringLiteral("Copy feedback template"),
                                        QStringLiteral("copyFeedbackTemplateButton"));
    connect(copy, &StyledButton::clicked, this, &HelpSettingsView::copyFeedbackTemplate);
    layout->addWidget(copy, 0, Qt::AlignLeft);

    StyledButton* reset =
        helpPageButton(SettingsButtonStyle::Kind::secondary, QStringLiteral("Reset interface preferences"),
                       QStringLiteral("resetInterfacePreferencesButton"));
    connect(reset, &StyledButton::clicked, this, &HelpSettingsView::confirmReset);
    layout->addWidget(reset, 0, Qt::AlignLeft);

    // Starts hidden and without text, which matches the empty m_message; from here on setMessage()
    // changes both together.
    m_notice = new SettingsNotice(QString(), QStringLiteral("info.circle"), false);
    m_notice->setObjectName(QStringLiteral("helpMessage"));
    m_notice->hide();
    layout->addWidget(m_notice);

    setWidget(content);
}

QString HelpSettingsView::versionLine() const
{
    return QStringLiteral("Pelmora %1 (%2)").arg(BuildIdentity::version(m_info), BuildIdentity::build(m_info));
}

// Only the second line is translated, at the time of the call; the line with the name and version
// reads the same in every language.
QString HelpSettingsView::feedbackTemplate() const
{
    return QStringLiteral("Pelmora ") + BuildIdentity::version(m_info) + u'\n' +
           L10n::tr(QStringLiteral("Steps to reproduce / Expected result / Actual result / Request ID"));
}

// A missing destination and a failed open end in the same message. Success returns early and
// leaves an earlier outcome standing.
void HelpSettingsView::openLegalDocument(LegalDocument document)
{
    const std::optional<QUrl> destination = LegalDocuments::destination(document, m_info);
    if (destination && UrlOpener::standard().open(*destination))
        return;
    setMessage(L10n::tr(operationFailed));
}

void HelpSettingsView::copyFeedbackTemplate()
{
    // Setting the text replaces whatever the clipboard held. An X11 selection owner is never told whether
    // anyone took the text, so there is no failure to report: the page always says it was copied.
    Clipboard::standard().setText(feedbackTemplate());
    setMessage(L10n::tr(QStringLiteral("Copied.")));
}

// A second click while the dialog is up is dropped. This works because a QCoro task starts running
// at once: m_reset is already true when the call returns. The task itself is not kept, and the
// coroutine finishes on its own.
void HelpSettingsView::confirmReset()
{
    if (m_reset)
        return;
    runResetConfirmation(QPointer<HelpSettingsView>(this));
}

// Static, with the page passed as a QPointer, because the page can be destroyed while the dialog
// is open and a member coroutine would go on using a dangling this.
QCoro::Task<void> HelpSettingsView::runResetConfirmation(QPointer<HelpSettingsView> page)
{
    page->m_reset = true;
    Alert alert;
    alert.message =
        L10n::tr(QStringLiteral("Reset appearance, language and shortcuts? Tasks and accounts will be kept."));
    alert.buttons = {L10n::tr(QStringLiteral("Reset interface preferences")), L10n::tr(QStringLiteral("Cancel"))};
    // These are positions in the button list above: Return picks 0, the reset, and Escape picks 1,
    // Cancel. Reordering the buttons means changing both numbers and the test of the answer below.
    alert.returnButton = 0;
    alert.escapeButton = 1;
    const int answer = co_await Dialogs::standard().alert(alert);
    // Must come before any use of the page after the wait; a page that went away also drops the
    // reset.
    if (!page)
        co_return;
    // Cleared before the answer is looked at, so that cancelling also lets the next click ask
    // again.
    page->m_reset = false;
    if (answer != 0)
        co_return;
    const bool reset = page->m_state.resetInterfacePreferences();
    // Looked up after the reset, in the language that is now in force.
    page->setMessage(L10n::tr(reset ? QStringLiteral("Preferences reset.") : operationFailed));
}

// The one place that changes the message, keeping message() and the notice in step. An empty text
// hides the notice.
void HelpSettingsView::setMessage(const QString& message)
{
    m_message = message;
    m_notice->setText(message);
    m_notice->setVisible(!message.isEmpty());
}

} // namespace pelmora
