#include "tags/ManageTags.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "support/Text.h"
#include "tags/TagControls.h"
#include "tags/TagNameLimit.h"
#include "tags/TagValidationMessage.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/TextStyle.h"
#include "ui/FieldFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "ui/EditReturnMonitor.h"
#include "ui/StyledButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pelmora {

using veltrum::Tag;
using veltrum::Uuid;

namespace {

constexpr int controlHeight = 34;
constexpr qreal controlRadius = 8;

// "Add tag": the secondary button of the application, whose label fades while there is nothing to add.
class AddTagButtonStyle : public ButtonStyle {
public:
    ButtonLook look(const StyledButton& button) const override
    {
        ButtonLook look;
        look.fill = (button.isDown() ? Theme::track() : Theme::field()).resolve(&button);
        look.border = Theme::border().resolve(&button);
        look.label = (button.isEnabled() ? Theme::ink2() : Theme::ring()).resolve(&button);
        look.font = TextStyles::systemFont(13, QFont::Medium);
        look.cornerRadius = controlRadius;
        return look;
    }
    QMarginsF labelMargins() const override { return {14, 0, 14, 0}; }
    QSize sizeHint(const StyledButton& button) const override
    {
        return QSize(ButtonStyle::sizeHint(button).width(), controlHeight);
    }
};

} // namespace

ManageTags::ManageTags(AppState* state, TagManagementCard::DeleteAction deleteAction, QWidget* parent)
    : QDialog(parent), m_state(state), m_deleteAction(std::move(deleteAction))
{
    setObjectName(QStringLiteral("manageTags"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    // Text takes the theme palette's ink. No colour binding on the sheet itself: a window's own palette
    // is where its appearance override lives.
    setFont(TextStyles::systemFont(13));
    // Focus rings show while the person moves through the sheet with Tab, as in the main window.
    keyboardFocusScope(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bannerSlot);

    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("manageTagsTitle"));
    m_title->setFont(TextStyles::systemFont(22, QFont::DemiBold));
    column->addWidget(m_title);
    m_explanation = new QLabel;
    m_explanation->setObjectName(QStringLiteral("manageTagsExplanation"));
    m_explanation->setWordWrap(true);
    m_explanation->setFont(TextStyles::systemFont(12));
    Theme::setColor(m_explanation, QPalette::WindowText, Theme::muted());
    column->addWidget(m_explanation);

    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("tagList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listContent->setObjectName(QStringLiteral("tagListContent"));
    m_cardsLayout = new QVBoxLayout(m_listContent);
    // A gap before the always-visible scroll bar.
    m_cardsLayout->setContentsMargins(0, 8, 8, 8);
    m_cardsLayout->setSpacing(12);
    m_cardsLayout->setAlignment(Qt::AlignTop);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("noTags"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(30, 30, 30, 30);
    Theme::setColor(m_empty, QPalette::WindowText, Theme::muted());
    m_cardsLayout->addWidget(m_empty);
    m_list->setWidget(m_listContent);
    m_listContent->setAutoFillBackground(false);
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);
    // The cards first, so that Tab meets them before the row below.
    refresh();

    column->addWidget(new TagDivider(0));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("newTagField"));
    m_field->setValidator(new TagNameValidator(m_field));
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft = text;
        m_add->setEnabled(!veltrum::Text::trimmed(text).isEmpty());
    });
    // Return is not held back by the blank rule: a blank name is refused and says why.
    onEditReturn(
        m_field, [field = m_field] { return field->hasFocus(); }, false, [this] { create(); });
    m_field->setFrame(false);
    // The box draws the field's fill; a fresh palette sets the base alone, the text keeps the window's ink.
    QPalette transparentBase;
    transparentBase.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(transparentBase);
    auto* fieldBox = new FieldFrame(m_field, {.radius = controlRadius, .outlined = true, .padding = QMargins(8, 0, 8, 0)});
    fieldBox->setObjectName(QStringLiteral("newTagFieldBox"));
    fieldBox->setFixedHeight(controlHeight);
    row->addWidget(fieldBox, 1);
    m_add = new StyledButton(std::make_shared<AddTagButtonStyle>());
    m_add->setObjectName(QStringLiteral("addTag"));
    m_add->setEnabled(false);
    m_add->setFocusPolicy(Qt::StrongFocus);
    themeButtonFocus(m_add, controlRadius);
    connect(m_add, &QAbstractButton::clicked, this, &ManageTags::create);
    row->addWidget(m_add);
    auto* done = new StyledButton(AccentButtonStyle::shared());
    done->setObjectName(QStringLiteral("done"));
    done->setFocusPolicy(Qt::StrongFocus);
    themeButtonFocus(done, AccentButtonStyle::cornerRadius);
    // Escape closes the dialog as Done does (QDialog's own Escape handling).
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    m_done = done;
    row->addWidget(m_done);
    column->addLayout(row);

    m_message = new TagValidationMessage;
    m_message->setObjectName(QStringLiteral("newTagMessage"));
    m_message->setVisible(false);
    column->addWidget(m_message);

    connect(this, &QDialog::finished, this, [this] {
        if (m_state != nullptr)
            m_state->setShowsManageTags(false);
    });
    if (state != nullptr)
        connect(state, &AppState::fileChanged, this, &ManageTags::refresh);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] {
        retranslate();
        refresh();
    });
    retranslate();
}

void ManageTags::retranslate()
{
    m_title->setText(L10n::tr(QStringLiteral("Manage tags")));
    m_explanation->setText(L10n::tr(QStringLiteral("Each task picks at most one value per tag.")));
    m_empty->setText(
        L10n::tr(QStringLiteral("No tags yet. Create one below, for example Version, Source or Complexity.")));
    m_field->setPlaceholderText(L10n::tr(QStringLiteral("New tag, e.g. Version")));
    m_add->setText(L10n::tr(QStringLiteral("Add tag")));
    m_done->setText(L10n::tr(QStringLiteral("Done")));
    setWindowTitle(m_title->text());
}

void ManageTags::setBanner(QWidget* banner)
{
    m_bannerSlot->addWidget(banner);
}

QList<TagManagementCard*> ManageTags::cards() const
{
    QList<TagManagementCard*> ordered;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        if (auto* card = qobject_cast<TagManagementCard*>(m_cardsLayout->itemAt(i)->widget()))
            ordered.append(card);
    }
    return ordered;
}

void ManageTags::refresh()
{
    if (m_state == nullptr)
        return;
    const QList<Tag> tags = m_state->sortedTags();
    // One pass over the tasks for every card's count.
    const QHash<Uuid, qint64> counts = TagManagementCard::taskCounts(m_state->file());
    m_empty->setVisible(m_state->file().tags.isEmpty());

    QHash<Uuid, TagManagementCard*> kept;
    for (int i = 0; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        TagManagementCard* card = m_cards.take(tag.id);
        if (card == nullptr) {
            const Uuid id = tag.id;
            card = new TagManagementCard(
                m_state, tag, [this, id](bool focused) { cardFocusChanged(id, focused); }, m_deleteAction);
            connect(card, &TagManagementCard::valueEditorGeometryChanged, this, &ManageTags::scheduleReveal);
        }
        card->display(tag, counts.value(tag.id), i == 0);
        // Moved, not rebuilt: a card keeps its drafts and its focus when the order changes.
        const int wanted = i + 1; // after the empty-list text
        if (m_cardsLayout->indexOf(card) != wanted) {
            m_cardsLayout->removeWidget(card);
            m_cardsLayout->insertWidget(wanted, card);
        }
        card->show();
        kept.insert(tag.id, card);
    }
    // The card of a deleted tag may be the sender of the click that deleted it.
    for (TagManagementCard* gone : std::as_const(m_cards)) {
        m_cardsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;
}

void ManageTags::create()
{
    const std::optional<Uuid> created = m_state != nullptr ? m_state->addTag(m_draft) : std::nullopt;
    if (!created) {
        m_invalidName = true;
        m_message->setVisible(true);
        return;
    }
    m_field->clear();
    m_invalidName = false;
    m_message->setVisible(false);
}

void ManageTags::cardFocusChanged(const Uuid& tagID, bool focused)
{
    if (focused) {
        m_focusedTagID = tagID;
        scheduleReveal();
    } else if (m_focusedTagID == std::optional<Uuid>(tagID)) {
        // A late report from the card focus left keeps the newer card's id.
        m_focusedTagID.reset();
    }
}

void ManageTags::scheduleReveal()
{
    if (!m_focusedTagID || m_revealPending)
        return;
    m_revealPending = true;
    // After the layouts have settled: the card may just have grown.
    QTimer::singleShot(0, this, [this] {
        m_revealPending = false;
        revealFocusedCard();
    });
}

void ManageTags::revealFocusedCard()
{
    if (!m_focusedTagID)
        return;
    TagManagementCard* card = m_cards.value(*m_focusedTagID);
    if (card == nullptr || card->valueEditor() == nullptr)
        return;
    m_listContent->layout()->activate();
    QWidget* editor = card->valueEditor();
    const int bottom = editor->mapTo(m_listContent, QPoint(0, editor->height())).y();
    QScrollBar* bar = m_list->verticalScrollBar();
    // The editor's bottom edge on the viewport's bottom edge (ensureWidgetVisible would pick the nearer edge).
    bar->setValue(std::clamp(bottom - m_list->viewport()->height(), bar->minimum(), bar->maximum()));
}

bool ManageTags::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        scheduleReveal();
    return QDialog::eventFilter(watched, event);
}

void ManageTags::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window().resolve(this));
}

} // namespace pelmora
