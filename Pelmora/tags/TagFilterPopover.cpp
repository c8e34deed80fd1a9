/*
 * Lists the tags with their values as clickable chips, each with its task count, and fits its own
 * height to them. Chip clicks and Clear change only the state; its changed signal then leads back
 * to refresh(), which updates the chips, so no selection is decided here. refresh() reuses groups
 * and chips by id and ends in fitGroupsHeight(), which resizes the scroll area first, then this
 * widget, then the window around it. Screen readers reach the chips through an accessibility
 * factory installed by the constructor.
 */
#include "tags/TagFilterPopover.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "tags/TagControls.h"
#include "tags/TagFilterSummary.h"
#include "tags/TagFlow.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace pelmora {

using veltrum::Tag;
using veltrum::TagValue;
using veltrum::Uuid;

// One value in the popover: its name on one line and how many tasks of the list carry it. Selected, it
// takes the accent fill. It stays clickable whatever its count.
class TagFilterValueChip : public QAbstractButton {
public:
    static constexpr int horizontalPadding = 9;
    static constexpr int verticalPadding = 6;
    static constexpr int spacing = 6;

    TagFilterValueChip()
    {
        setFocusPolicy(Qt::StrongFocus);
        setFont(TextStyles::systemFont(12));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        themeButtonFocus(this, 6);
    }

    // Called for every chip on every refresh, so it returns early unless something shown has
    // changed. The count is compared as formatted text, which also catches a language that writes
    // the same number differently.
    void display(const QString& name, qint64 count, bool selected)
    {
        const QString countText = L10n::format(QStringLiteral("%lld"), count);
        if (name == m_name && countText == m_count && selected == m_selected)
            return;
        const bool selectionChanged = selected != m_selected;
        m_name = name;
        m_count = countText;
        m_selected = selected;
        setAccessibleName(name);
        setAccessibleDescription(countText);
        updateGeometry();
        update();
        // Sent after m_selected is stored, because a screen reader may answer by asking state(),
        // which reads isSelected(). A mere change of count sends no selection event.
        if (selectionChanged && QAccessible::isActive()) {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    bool isSelected() const { return m_selected; }
    const QString& countText() const { return m_count; }

    QSize sizeHint() const override
    {
        // A 40 px name and a 7 px count give 40 + 6 + 7 = 53, plus 18 of padding: 71 px.
        const int width = TagControls::textWidth(font(), m_name) + spacing + TagControls::textWidth(font(), m_count);
        return QSize(width + 2 * horizontalPadding, fontMetrics().height() + 2 * verticalPadding);
    }
    QSize minimumSizeHint() const override
    {
        // Leaves out the name: the same chip may shrink to 18 + 6 + 7 = 31 px, where the count is
        // still whole.
        return QSize(2 * horizontalPadding + spacing + TagControls::textWidth(font(), m_count), sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(0.7);
        p.setPen(Qt::NoPen);
        p.setBrush((m_selected ? Theme::accent() : Theme::field()).resolve(this));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        const QRect area = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
        const int countWidth = TagControls::textWidth(font(), m_count);
        // The count is served first and the name gets the rest. At 71 px the area is 53 and the
        // name has its full 40; at 51 px it has 20 and is elided. Below the minimum width the room
        // stops at 0 instead of turning negative.
        const int nameRoom = std::max(0, area.width() - spacing - countWidth);
        const QString name = TagControls::fitted(font(), m_name, nameRoom);
        // The count follows the name as drawn, not the chip's right edge. The bound holds it in
        // place should the elided name still measure wider than its room.
        const int nameWidth = std::min(nameRoom, TagControls::textWidth(font(), name));
        p.setPen((m_selected ? Theme::onAccent() : Theme::ink()).resolve(this));
        p.drawText(QRect(area.left(), area.top(), nameRoom, area.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        // Muted grey is unreadable on the accent fill in the dark appearance: a selected chip dims its
        // own ink instead.
        QColor countColor = (m_selected ? Theme::onAccent() : Theme::muted()).resolve(this);
        if (m_selected)
            countColor.setAlphaF(0.6);
        p.setPen(countColor);
        p.drawText(QRect(area.left() + nameWidth + spacing, area.top(), countWidth, area.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_count);
    }

private:
    QString m_name;
    QString m_count;
    bool m_selected = false;
};

namespace {

// Presents a chip to assistive tools as a button that can be selected, which a plain button
// interface would not report. It stores nothing and reads the chip at each query.
class ValueChipAccessible : public QAccessibleWidget {
public:
    explicit ValueChipAccessible(TagFilterValueChip* chip) : QAccessibleWidget(chip, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        // Starts from the widget's own state, so focus and the disabled flag are still reported.
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const TagFilterValueChip*>(widget())->isSelected();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        // Goes through click(), so a press from a screen reader toggles the filter by the same
        // signal as the mouse.
        if (name == pressAction())
            static_cast<TagFilterValueChip*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* valueChipAccessibleFactory(const QString&, QObject* object)
{
    // The cast decides, not the class name passed in: the chip has no Q_OBJECT, so its meta-object
    // carries the name of its base class. Null for any other object lets Qt go on to its other
    // factories.
    if (auto* chip = dynamic_cast<TagFilterValueChip*>(object))
        return new ValueChipAccessible(chip);
    return nullptr;
}

} // namespace

TagFilterPopover::TagFilterPopover(AppState* state, CloseAction close, QWidget* parent)
    : QWidget(parent), m_state(state), m_close(std::move(close))
{
    // A function-local static runs once however many popovers are made, and here it runs before
    // the first chip exists.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(valueChipAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("tagFilterPopover"));
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    // Buttons keep their text inside their focus rings, TagControls::inset in: the popover's side margin
    // is smaller by as much and every other item inset alike, so all text lines up 16 px from the edge.
    constexpr int side = padding - TagControls::inset;
    column->setContentsMargins(side, padding, side, padding);
    column->setSpacing(12);

    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("filterTitle"));
    m_title->setFont(TextStyles::systemFont(14, QFont::DemiBold));
    m_title->setContentsMargins(TagControls::inset, 0, TagControls::inset, 0);
    column->addWidget(m_title);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("filterGroups"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which makes the chips wrap instead of running off to
    // the side.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_groupsContent = new QWidget;
    m_groupsLayout = new QVBoxLayout(m_groupsContent);
    m_groupsLayout->setContentsMargins(TagControls::inset, 0, TagControls::inset, 0);
    m_groupsLayout->setSpacing(14);
    m_groupsLayout->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_groupsContent);
    m_groupsContent->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("filterHint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(TextStyles::systemFont(11));
    m_hint->setContentsMargins(TagControls::inset, 0, TagControls::inset, 0);
    Theme::setColor(m_hint, QPalette::WindowText, Theme::muted());
    column->addWidget(m_hint);

    column->addWidget(new TagDivider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    auto* clear = new TagTextButton(Theme::ink());
    clear->setObjectName(QStringLiteral("clearFilter"));
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (m_state != nullptr)
            m_state->clearTagFilter();
    });
    m_clear = clear;
    footer->addWidget(m_clear);
    footer->addStretch(1);
    auto* manage = new TagTextButton(Theme::ink());
    manage->setObjectName(QStringLiteral("manageTags"));
    connect(manage, &QAbstractButton::clicked, this, &TagFilterPopover::manageTags);
    m_manage = manage;
    footer->addWidget(m_manage);
    column->addLayout(footer);

    if (state != nullptr) {
        connect(state, &AppState::changed, this, [this](AppState::Aspects aspects) {
            // Other aspects are ignored, as refresh() counts over the whole task list each time.
            if (aspects & (AppState::Aspect::data | AppState::Aspect::selection | AppState::Aspect::filters |
                           AppState::Aspect::day))
                refresh();
        });
    }
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] {
        retranslate();
        refresh();
    });
    // Texts come before refresh(), which ends by measuring: the wrapped hint's height depends on
    // its wording.
    retranslate();
    refresh();
}

void TagFilterPopover::retranslate()
{
    m_title->setText(L10n::tr(QStringLiteral("Filter")));
    m_hint->setText(L10n::tr(QStringLiteral("Several values of one tag: any of them. Different tags: all of them.")));
    m_clear->setText(L10n::tr(QStringLiteral("Clear")));
    m_manage->setText(L10n::tr(QStringLiteral("Manage tags…")));
}

// Each wanted group is taken out of m_groups, so what remains there afterwards belongs to tags no
// longer listed; chips are handled the same way within their group. Reuse keeps keyboard focus on
// a chip, and keeps the chip alive when its own click is what led here.
void TagFilterPopover::refresh()
{
    if (m_state == nullptr)
        return;
    const veltrum::TagFilter filter = m_state->activeTagFilter();
    const QList<Tag> tags = TagFilterSummary::popoverTags(m_state->sortedTags());
    // Every count in one pass over the list.
    const TagFilterSummary::ValueCounts counts = TagFilterSummary::valueCounts(m_state->baseTasks());
    m_clear->setEnabled(filter.count() > 0);

    QHash<Uuid, Group> kept;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        // For an unknown id take() returns a default Group, so a null widget marks one that has
        // yet to be built.
        Group group = m_groups.take(tag.id);
        if (group.widget == nullptr) {
            group.widget = new QWidget;
            group.widget->setObjectName(QStringLiteral("filterGroup-") + tag.id.upper());
            auto* column = new QVBoxLayout(group.widget);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            group.name = new QLabel;
            // Tag names are typed by people; as plain text, one such as <b>x</b> is shown
            // literally.
            group.name->setTextFormat(Qt::PlainText);
            group.name->setFont(TextStyles::systemFont(11, QFont::DemiBold));
            Theme::setColor(group.name, QPalette::WindowText, Theme::muted());
            column->addWidget(group.name);
            group.values = new QWidget;
            group.flow = new TagFlow(group.values, 6);
            group.flow->setContentsMargins(0, 0, 0, 0);
            column->addWidget(group.values);
        }
        group.name->setText(tag.name);
        const QHash<Uuid, qint64> tagCounts = counts.value(tag.id);
        QHash<Uuid, TagFilterValueChip*> chips;
        // Deletes only the layout items, as takeAt() hands them over; the chips stay children of
        // group.values and are added again below in value order.
        while (group.flow->count() > 0)
            delete group.flow->takeAt(0);
        for (const TagValue& value : tag.values) {
            TagFilterValueChip* chip = group.chips.take(value.id);
            if (chip == nullptr) {
                chip = new TagFilterValueChip;
                chip->setObjectName(QStringLiteral("filterValue-") + value.id.upper());
                // Parent first, then show(): a chip without a parent would open as a window. The
                // explicit show() is needed because a child added to a visible widget stays
                // hidden.
                chip->setParent(group.values);
                chip->show();
                // Copied for the lambda, since tag and value refer to a list that ends with this
                // call.
                const Uuid tagID = tag.id;
                const Uuid valueID = value.id;
                connect(chip, &QAbstractButton::clicked, this, [this, tagID, valueID] {
                    if (m_state != nullptr)
                        m_state->toggleTagFilter(tagID, valueID);
                });
            }
            // A value carried by no task has no entry in the counts and shows 0.
            chip->display(value.name, tagCounts.value(value.id),
                          TagFilterSummary::isSelected(filter, tag.id, value.id));
            group.flow->addWidget(chip);
            chips.insert(value.id, chip);
        }
        for (TagFilterValueChip* gone : std::as_const(group.chips)) {
            // Hidden at once but deleted later: this may run inside that chip's own click signal.
            gone->hide();
            gone->deleteLater();
        }
        group.chips = chips;
        group.flow->invalidate();
        // indexOf() gives -1 for a new group, so this inserts as well as moves. From A, B, C to C,
        // A, B only C is moved; A and B then already stand at 1 and 2. Groups about to go are
        // pushed behind the wanted ones.
        if (m_groupsLayout->indexOf(group.widget) != i) {
            m_groupsLayout->removeWidget(group.widget);
            m_groupsLayout->insertWidget(int(i), group.widget);
        }
        kept.insert(tag.id, group);
    }
    for (const Group& gone : std::as_const(m_groups)) {
        m_groupsLayout->removeWidget(gone.widget);
        gone.widget->hide();
        gone.widget->deleteLater();
    }
    m_groups = kept;
    fitGroupsHeight();
}

void TagFilterPopover::fitGroupsHeight()
{
    // As tall as the groups, up to the limit beyond which they scroll; title, hint and footer stay put.
    const int width = popoverWidth - 2 * (padding - TagControls::inset);
    // The height depends on the width because chips wrap. Room for a scroll bar need not be taken
    // off: the bar appears only when the groups exceed the limit, and then the height is capped
    // anyway.
    const int content = m_groupsLayout->totalHeightForWidth(width);
    m_scroll->setFixedHeight(std::min(content, maxGroupsHeight));
    // Makes the column take in the scroll area's new height before adjustSize() reads its size
    // hint.
    if (QLayout* own = layout())
        own->activate();
    adjustSize();
    // Inside a popover the surrounding window has to follow too; as a window of its own, this
    // widget was resized just above.
    if (QWidget* window = this->window(); window != this)
        window->adjustSize();
}

void TagFilterPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Measured again because Qt may settle styles and fonts only when widgets are about to be
    // shown.
    fitGroupsHeight();
}

void TagFilterPopover::manageTags()
{
    // The popover goes first, so it is gone when the sheet opens; nothing of it is touched afterwards.
    QPointer<AppState> state = m_state;
    if (m_close)
        m_close();
    // Checks the local pointer, which turns null by itself if the state was destroyed while the
    // popover closed.
    if (state != nullptr)
        state->setShowsManageTags(true);
}

} // namespace pelmora
