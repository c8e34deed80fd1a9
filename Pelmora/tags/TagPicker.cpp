/*
 * Shows a popover that gives one task a tag value, on two pages: the tags the task lacks, and the
 * values of one tag with a field for a new one. m_selectedTag decides the page; refresh looks that
 * tag up in the state and redraws, and it runs after each page change as well as when the data or
 * the language changes. Picking, creating or removing writes to the state first and then calls the
 * close action, after which the picker may no longer exist. Rows are kept by id, so a refresh
 * reuses those still listed.
 */
#include "tags/TagPicker.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "support/Text.h"
#include "ui/TagChipLabel.h"
#include "tags/TagControls.h"
#include "tags/TagNameLimit.h"
#include "tags/TagValidationMessage.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/EditReturnMonitor.h"
#include "ui/ElidedText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelmora {

using veltrum::Tag;
using veltrum::TagValue;
using veltrum::Uuid;

namespace {

// Focus rings are drawn inside a control's bounds, so buttons keep their content this far in; every other
// part of the picker is inset alike, and the picker's own side margin is smaller by as much, so that all
// text lines up 16 px from the edge.
constexpr int inset = TagControls::inset;
constexpr int padding = 16;
constexpr int pageSpacing = 10;
constexpr int rowContentSpacing = 8;
constexpr int focusRadius = TagControls::focusRadius;

using TagControls::fitted;
using TagControls::textWidth;
using Divider = TagDivider;
using PlainButton = TagTextButton;
using SymbolButton = TagSymbolButton;

// A title on one line, shortened at its end.
ElidedText* oneLine()
{
    auto* label = new ElidedText;
    label->setMaximumLines(1);
    label->setElideMode(Qt::ElideRight);
    return label;
}

// A scroll area over a column of rows that draws nothing of its own.
QScrollArea* rowList(const QString& objectName, int spacing, QVBoxLayout** rows)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // The caller gets the content's layout through `rows` and fills it later; the scroll area owns
    // the content, and the content owns the layout.
    auto* content = new QWidget;
    *rows = new QVBoxLayout(content);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(spacing);
    (*rows)->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    // setWidget turns the content's background on; the rows sit on the picker's own.
    content->setAutoFillBackground(false);
    return scroll;
}

// One tag the task does not carry yet: its colour, its name, the number of its values and a chevron.
class TagRow : public QAbstractButton {
public:
    TagRow()
    {
        // StrongFocus lets Tab reach the row, which the chain built in orderTabs counts on.
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(TagPicker::rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        themeButtonFocus(this, focusRadius);
    }

    void display(const Tag& tag)
    {
        // The row copies what it paints, so it does not depend on the tag object after this call.
        m_name = tag.name;
        m_dot = colorFromHex(tag.color);
        // A bare number, in the interface language's formatting rather than the system's.
        m_count = L10n::format(QStringLiteral("%lld"), qint64(tag.values.size()));
        setAccessibleName(m_name);
        setAccessibleDescription(m_count);
        update();
    }

    const QString& count() const { return m_count; }

    // A painted button has no content from which Qt could work out a size, so the hint is given
    // outright: the picker's width less the 16 px on either side.
    QSize sizeHint() const override { return QSize(TagPicker::pickerWidth - 2 * padding, TagPicker::rowHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(0.6);
        const int middle = height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(m_dot);
        p.drawEllipse(QRectF(inset, middle - 4, 8, 8));

        // Placed from the right edge inwards: chevron, then count; the name gets what is left
        // between the dot and the count.
        const int chevronX = width() - inset - chevronSize;
        p.drawPixmap(QRect(chevronX, middle - chevronSize / 2, chevronSize, chevronSize),
                     Icons::pixmap(QStringLiteral("chevron.right"), chevronSize, Theme::ink().resolve(this), this));
        const int countWidth = textWidth(font(), m_count);
        const int countX = chevronX - rowContentSpacing - countWidth;
        p.setFont(font());
        p.setPen(Theme::muted().resolve(this));
        p.drawText(QRect(countX, 0, countWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_count);

        const int nameX = inset + 8 + rowContentSpacing;
        // In a row 200 px wide with a 7 px count and no inset, the chevron starts at 188, the
        // count at 173 and the name at 16, which leaves the name 149 px. In a row too narrow for
        // that, max keeps the width from going negative.
        const int nameWidth = std::max(0, countX - rowContentSpacing - nameX);
        p.setPen(Theme::ink().resolve(this));
        p.drawText(QRect(nameX, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fitted(font(), m_name, nameWidth));
    }

private:
    static constexpr int chevronSize = 12;
    QString m_name;
    QColor m_dot;
    QString m_count;
};

// One value of the shown tag: its chip and, for the value the task carries, a checkmark. The chip lets
// clicks through to the row; the checkmark is painted, so it stays out of the accessibility tree, and the
// row itself reports the carried value as selected (see ValueRowAccessible).
class ValueRow : public QAbstractButton {
public:
    ValueRow()
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(TagPicker::rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        themeButtonFocus(this, focusRadius);
        auto* row = new QHBoxLayout(this);
        // Room for the checkmark after the chip, so a long chip shortens rather than covering it.
        row->setContentsMargins(inset, 0, inset + rowContentSpacing + checkSize, 0);
        row->setSpacing(0);
        m_chip = new TagChipLabel;
        m_chip->setObjectName(QStringLiteral("valueChip"));
        m_chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_chip, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

    void display(const Tag& tag, const TagValue& value, bool carried)
    {
        m_chip->setTag(tag, value, false);
        setAccessibleName(value.name);
        // The row itself paints nothing but the checkmark, so it needs a repaint only when that
        // comes or goes.
        if (carried != m_carried) {
            m_carried = carried;
            update();
        }
    }
    bool isCarried() const { return m_carried; }

    QSize sizeHint() const override { return QSize(TagPicker::pickerWidth - 2 * padding, TagPicker::rowHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_carried)
            return;
        QPainter p(this);
        const QRect chip = m_chip->geometry();
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a chip at x 10
        // and 50 px wide has right() 59, and the checkmark starts at 68.
        p.drawPixmap(QRect(chip.right() + 1 + rowContentSpacing, (height() - checkSize) / 2, checkSize, checkSize),
                     Icons::pixmap(QStringLiteral("checkmark"), checkSize, Theme::accentInk().resolve(this), this));
    }

private:
    static constexpr int checkSize = 14;
    TagChipLabel* m_chip;
    bool m_carried = false;
};

// The value rows' accessibility: a button that can be pressed, selected when its value is the one the
// task carries.
class ValueRowAccessible : public QAccessibleWidget {
public:
    explicit ValueRowAccessible(ValueRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // The cast holds because the constructor accepts nothing but a ValueRow.
        state.selected = static_cast<const ValueRow*>(widget())->isCarried();
        return state;
    }
    // QAccessibleWidget offers no press action of its own. It is added here, and doAction turns it
    // into a click, so assistive tools run the same handler as the mouse.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* valueRowAccessibleFactory(const QString&, QObject* object)
{
    // ValueRow has no Q_OBJECT, so its meta-object carries the name of QAbstractButton and the
    // class name passed in cannot tell it apart; the cast can. Returning nullptr leaves the object
    // to the other factories.
    if (auto* row = dynamic_cast<ValueRow*>(object))
        return new ValueRowAccessible(row);
    return nullptr;
}

void installAccessibleFactory()
{
    // The initialiser of a function-local static runs once, so later pickers do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(valueRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Puts the rows of `items` into `layout` in order: a row already made for an id is kept and brought up to
// date, new ids get new rows, rows whose id is gone are deleted.
template <typename Item, typename Make, typename Update>
void syncRows(QHash<Uuid, QAbstractButton*>& rows, QVBoxLayout* layout, const QList<Item>& items, Make make,
              Update update)
{
    // Deleting a layout item does not delete its widget: the rows live on under their parent and
    // are added again below in the new order.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    QHash<Uuid, QAbstractButton*> kept;
    kept.reserve(items.size());
    for (const Item& item : items) {
        // take removes the row from `rows`, so whatever is still there after the loop is stale.
        // With rows for A and B and items B, C, row B is reused, C is made and A is left over.
        QAbstractButton* row = rows.take(item.id);
        if (row == nullptr)
            row = make(item);
        update(row, item);
        layout->addWidget(row);
        kept.insert(item.id, row);
    }
    for (QAbstractButton* stale : std::as_const(rows)) {
        // deleteLater waits for the event loop; until then a row that is no longer in the layout
        // would stay visible at its old place.
        stale->hide();
        stale->deleteLater();
    }
    rows = kept;
}

} // namespace

int TagPicker::tagListHeight(qsizetype tags)
{
    // Every tag counts as a row plus a gap, less the gap after the last one. For no tags that
    // comes to minus one gap, which the clamp turns into 0; a long list stops at maxTagListHeight
    // and scrolls.
    return int(std::clamp<qsizetype>((rowHeight + tagRowSpacing) * tags - tagRowSpacing, 0, maxTagListHeight));
}

int TagPicker::valueListHeight(qsizetype values)
{
    // The same sum as in tagListHeight, with the gap and the cap of the value list.
    return int(std::clamp<qsizetype>((rowHeight + valueRowSpacing) * values - valueRowSpacing, 0, maxValueListHeight));
}

TagPicker::TagPicker(AppState* state, const Uuid& taskID, const std::optional<Uuid>& initialTag, CloseAction close,
                     QWidget* parent)
    : QWidget(parent), m_state(state), m_taskID(taskID), m_initialTag(initialTag), m_close(std::move(close)),
      m_selectedTag(initialTag)
{
    installAccessibleFactory();
    setObjectName(QStringLiteral("tagPicker"));
    setFont(TextStyles::systemFont(13));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(padding - inset, padding, padding - inset, padding);
    root->setSpacing(0);
    buildListPage();
    buildValuePage();
    root->addWidget(m_listPage);
    root->addWidget(m_valuePage);

    // Without a state both pages are still built, but refresh returns at once and they stay
    // unfilled.
    if (m_state != nullptr) {
        // `this` as the context ends the connection together with the picker, so the state may
        // outlive it. Changes that do not touch the data leave the page alone.
        connect(m_state, &AppState::changed, this, [this](AppState::Aspects aspects) {
            if (aspects.testFlag(AppState::Aspect::data))
                refresh();
        });
    }
    // refresh sets every translated text again, so a language switch needs no path of its own.
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &TagPicker::refresh);
    // Must follow the two build calls, since it colours labels that they create.
    applyColors();
    refresh();
}

void TagPicker::applyColors()
{
    // Stock labels take their colours through the palette, which is resolved for the window they are in
    // when set: set again whenever the picker moves into another window.
    Theme::setColor(this, QPalette::WindowText, Theme::ink());
    Theme::setColor(m_listMessage, QPalette::WindowText, Theme::muted());
    Theme::setColor(m_message, QPalette::WindowText, Theme::high());
}

void TagPicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        applyColors();
    QWidget::changeEvent(event);
}

void TagPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The row lists draw no background, so this fill is what shows behind them.
    p.fillRect(rect(), Theme::panel().resolve(this));
}

TagPicker::~TagPicker() = default;

void TagPicker::buildListPage()
{
    m_listPage = new QWidget(this);
    auto* page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(pageSpacing);

    m_listTitle = oneLine();
    m_listTitle->setObjectName(QStringLiteral("tagListTitle"));
    m_listTitle->setFont(TextStyles::systemFont(13, QFont::DemiBold));
    m_listTitle->setContentsMargins(inset, 0, inset, 0);
    page->addWidget(m_listTitle);

    m_listMessage = new QLabel;
    m_listMessage->setObjectName(QStringLiteral("tagListMessage"));
    m_listMessage->setTextFormat(Qt::PlainText);
    m_listMessage->setWordWrap(true);
    m_listMessage->setFont(TextStyles::systemFont(12));
    m_listMessage->setContentsMargins(inset, 0, inset, 0);
    page->addWidget(m_listMessage);

    m_tagList = rowList(QStringLiteral("tagList"), tagRowSpacing, &m_tagRowsLayout);
    page->addWidget(m_tagList);

    auto* divider = new Divider;
    divider->setObjectName(QStringLiteral("tagListDivider"));
    page->addWidget(divider);

    auto* manage = new PlainButton(Theme::ink());
    manage->setObjectName(QStringLiteral("manageTags"));
    connect(manage, &QAbstractButton::clicked, this, &TagPicker::manageTags);
    m_manageTags = manage;
    page->addWidget(manage);
}

void TagPicker::buildValuePage()
{
    m_valuePage = new QWidget(this);
    auto* page = new QVBoxLayout(m_valuePage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(pageSpacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    m_back = new SymbolButton(QStringLiteral("arrow.left"));
    m_back->setObjectName(QStringLiteral("backToTags"));
    connect(m_back, &QAbstractButton::clicked, this, &TagPicker::back);
    header->addWidget(m_back);
    m_valueTitle = oneLine();
    m_valueTitle->setObjectName(QStringLiteral("valuePageTitle"));
    m_valueTitle->setFont(TextStyles::systemFont(13, QFont::DemiBold));
    header->addWidget(m_valueTitle, 1);
    page->addLayout(header);

    m_valueList = rowList(QStringLiteral("valueList"), valueRowSpacing, &m_valueRowsLayout);
    page->addWidget(m_valueList);

    auto* entry = new QHBoxLayout;
    entry->setContentsMargins(inset, 0, inset, 0);
    entry->setSpacing(rowContentSpacing);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("newValueField"));
    // The rule counts grapheme clusters (TagRules::validName decides); the field only keeps within what
    // storage accepts. maxLength would count UTF-16 units.
    m_field->setValidator(new TagNameValidator(m_field));
    // m_add is created further down. That works because the lambda reads it only when the text
    // changes, and nothing sets the text while the page is being built. m_draft keeps the text
    // untrimmed; only the button's state looks at the trimmed form, so a draft of spaces leaves
    // Add disabled.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft = text;
        m_add->setEnabled(!veltrum::Text::trimmed(m_draft).isEmpty());
    });
    // Return is not gated by the blank rule: a blank submission is refused and says why.
    onEditReturn(
        m_field, [field = m_field] { return field->hasFocus(); }, false, [this] { submitDraft(); });
    entry->addWidget(m_field, 1);
    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("addValue"));
    m_add->setEnabled(false);
    // Inside a dialog, Return can also click an auto-default button, on top of the field's own
    // handling of the key.
    m_add->setAutoDefault(false);
    themeButtonFocus(m_add, focusRadius);
    connect(m_add, &QPushButton::clicked, this, &TagPicker::submitDraft);
    entry->addWidget(m_add);
    page->addLayout(entry);

    m_message = new TagValidationMessage;
    m_message->setContentsMargins(inset, 0, inset, 0);
    page->addWidget(m_message);

    m_removeDivider = new Divider;
    m_removeDivider->setObjectName(QStringLiteral("removeDivider"));
    page->addWidget(m_removeDivider);
    auto* remove = new PlainButton(Theme::high());
    remove->setObjectName(QStringLiteral("removeTag"));
    // The button is built once and serves whichever tag is shown, so the tag is read at the time
    // of the click.
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (m_shownTag)
            removeTag(*m_shownTag);
    });
    m_remove = remove;
    page->addWidget(remove);
}

// Finds the picker's task, then the tag's entry on it. nullopt covers three cases: no state, no
// such task, or a task without the tag. The list page takes it as a reason to offer the tag, the
// value page as nothing to check or remove.
std::optional<Uuid> TagPicker::assignedValue(const Tag& tag) const
{
    if (m_state == nullptr)
        return std::nullopt;
    for (const veltrum::TodoTask& task : m_state->file().tasks) {
        if (task.id != m_taskID)
            continue;
        for (const veltrum::TaskTag& taskTag : task.tags) {
            if (taskTag.tagId == tag.id)
                return taskTag.valueId;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void TagPicker::refresh()
{
    if (m_state == nullptr)
        return;
    // The pointer serves this call only; between refreshes the picker keeps just the id, because
    // the tags may have changed.
    const Tag* selected = nullptr;
    if (m_selectedTag) {
        for (const Tag& tag : m_state->file().tags) {
            if (tag.id == *m_selectedTag) {
                selected = &tag;
                break;
            }
        }
    }
    // A selected tag that has been deleted is not found, so the list page takes over, even in a
    // picker opened for that tag. m_selectedTag is left set, so the value page returns if a later
    // refresh finds the tag again.
    if (selected != nullptr) {
        refreshValuePage(*selected);
        m_listPage->hide();
        m_valuePage->show();
    } else {
        refreshListPage();
        m_valuePage->hide();
        m_listPage->show();
    }
    // These come last: the tab order depends on the rows and on which page is showing, and the
    // height is measured from the same page.
    orderTabs();
    fitHeight();
}

void TagPicker::refreshListPage()
{
    // While this is empty, submitDraft and the remove button do nothing.
    m_shownTag.reset();
    m_listTitle->setText(L10n::tr(QStringLiteral("Add tag")));
    m_manageTags->setText(L10n::tr(QStringLiteral("Manage tags…")));

    QList<Tag> listed;
    for (const Tag& tag : m_state->sortedTags()) {
        if (!assignedValue(tag))
            listed.append(tag);
    }
    if (listed.isEmpty()) {
        m_listMessage->setText(m_state->file().tags.isEmpty()
                                   ? L10n::tr(QStringLiteral("No tags yet. Create one in Manage tags."))
                                   : L10n::tr(QStringLiteral("This task already has every tag.")));
    }
    m_listMessage->setVisible(listed.isEmpty());
    m_tagList->setFixedHeight(tagListHeight(listed.size()));

    syncRows(
        m_tagRows, m_tagRowsLayout, listed,
        [this](const Tag& tag) {
            auto* row = new TagRow;
            row->setObjectName(QStringLiteral("tagRow-") + tag.id.upper());
            // The handler needs its own copy of the id: `tag` refers into `listed`, which is gone
            // when this refresh ends, while the row may last through many more.
            const Uuid id = tag.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { chooseTag(id); });
            return row;
        },
        [](QAbstractButton* row, const Tag& tag) { static_cast<TagRow*>(row)->display(tag); });
}

void TagPicker::refreshValuePage(const Tag& tag)
{
    // m_selectedTag is the tag asked for and may name one that no longer exists; m_shownTag is the
    // one on screen, and submitting and removing act on that.
    m_shownTag = tag.id;
    // Only a picker opened to add a tag can go back to the list.
    m_back->setVisible(!m_initialTag.has_value());
    m_back->setAccessibleName(L10n::tr(QStringLiteral("Back to tags")));
    m_back->setToolTip(m_back->accessibleName());
    // With the back button hidden, the title takes over the inset, so it lines up with the other
    // texts.
    m_valueTitle->setContentsMargins(m_initialTag ? inset : 0, 0, inset, 0);
    m_valueTitle->setText(tag.name);
    m_field->setPlaceholderText(L10n::format(L10n::tr(QStringLiteral("New %@ value")), tag.name));
    // setText moves the cursor to the end even when the text is the same, which would disturb
    // someone typing during a refresh.
    if (m_field->text() != m_draft)
        m_field->setText(m_draft);
    m_add->setText(L10n::tr(QStringLiteral("Add")));
    // m_error outlasts a refresh, so the message stays when data changes underneath it; going back
    // to the list clears it.
    m_message->setVisible(m_error);

    const std::optional<Uuid> carried = assignedValue(tag);
    m_removeDivider->setVisible(carried.has_value());
    m_remove->setVisible(carried.has_value());
    m_remove->setText(L10n::format(L10n::tr(QStringLiteral("Remove %@")), tag.name));

    m_valueList->setFixedHeight(valueListHeight(tag.values.size()));
    const Uuid tagID = tag.id;
    syncRows(
        m_valueRows, m_valueRowsLayout, tag.values,
        [this, tagID](const TagValue& value) {
            auto* row = new ValueRow;
            row->setObjectName(QStringLiteral("valueRow-") + value.id.upper());
            const Uuid valueID = value.id;
            connect(row, &QAbstractButton::clicked, this, [this, tagID, valueID] { pickValue(tagID, valueID); });
            return row;
        },
        [&tag, &carried](QAbstractButton* row, const TagValue& value) {
            // An empty optional equals no id, so no row is marked when the task does not carry the
            // tag.
            static_cast<ValueRow*>(row)->display(tag, value, carried == value.id);
        });
}

// Links the shown page's controls in reading order. It runs on each refresh because rows made
// later would otherwise come after the older controls. For rows A and B the calls join A to B,
// then B to the manage button.
void TagPicker::orderTabs()
{
    QList<QWidget*> chain;
    // isVisibleTo ignores whether the picker itself is on screen. The first refresh runs in the
    // constructor, where isVisible would be false for both pages.
    if (m_listPage->isVisibleTo(this)) {
        for (int i = 0; i < m_tagRowsLayout->count(); ++i)
            chain.append(m_tagRowsLayout->itemAt(i)->widget());
        chain.append(m_manageTags);
    } else {
        // isHidden tells whether the button was hidden explicitly, so it too gives the right
        // answer before the picker is shown.
        if (!m_back->isHidden())
            chain.append(m_back);
        for (int i = 0; i < m_valueRowsLayout->count(); ++i)
            chain.append(m_valueRowsLayout->itemAt(i)->widget());
        chain.append({m_field, m_add});
        if (!m_remove->isHidden())
            chain.append(m_remove);
    }
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TagPicker::fitHeight()
{
    // Exactly as wide as a popover of tags, as tall as what the page holds. Layouts pass size changes up
    // only when their posted layout requests come round; the height is wanted now.
    m_listPage->updateGeometry();
    m_valuePage->updateGeometry();
    layout()->invalidate();
    int height = heightForWidth(pickerWidth);
    // heightForWidth is negative when nothing in the layout has a height that depends on its
    // width; the size hint then gives the height.
    if (height < 0)
        height = sizeHint().height();
    setFixedSize(pickerWidth, height);
}

void TagPicker::chooseTag(const Uuid& tagID)
{
    m_selectedTag = tagID;
    refresh();
}

void TagPicker::back()
{
    m_selectedTag.reset();
    m_draft.clear();
    // Clearing a field that holds text fires textChanged, which also disables Add. Neither the
    // draft nor its error carries over to the next tag chosen.
    m_field->clear();
    m_error = false;
    refresh();
}

// Return in the field and the Add button both end here; on the list page there is no shown tag and
// nothing happens.
void TagPicker::submitDraft()
{
    if (m_shownTag)
        createValue(*m_shownTag);
}

void TagPicker::createValue(const Uuid& tagID)
{
    if (m_state == nullptr)
        return;
    const std::optional<Uuid> valueID = m_state->addTagValue(m_draft, tagID);
    // No id means that no value was added: the picker stays open with the draft still in the field
    // and the message under it.
    if (!valueID) {
        m_error = true;
        refresh();
        return;
    }
    // The value has to exist before the task can refer to it, so this is the second step.
    m_state->setTaskTag(m_taskID, tagID, *valueID);
    // The presenter may delete the picker inside close(): call a copy, and touch nothing afterwards.
    const CloseAction close = m_close;
    if (close)
        close();
}

void TagPicker::pickValue(const Uuid& tagID, const Uuid& valueID)
{
    // With the state gone nothing is stored, but the picker still closes.
    if (m_state != nullptr)
        m_state->setTaskTag(m_taskID, tagID, valueID);
    const CloseAction close = m_close;
    if (close)
        close();
}

void TagPicker::removeTag(const Uuid& tagID)
{
    // Passing no value is what takes the tag off the task; the tag and its values are not touched
    // here.
    if (m_state != nullptr)
        m_state->setTaskTag(m_taskID, tagID, std::nullopt);
    const CloseAction close = m_close;
    if (close)
        close();
}

void TagPicker::manageTags()
{
    // Closed first, then the sheet is asked for; the picker may be gone by then.
    const QPointer<AppState> state = m_state;
    const CloseAction close = m_close;
    if (close)
        close();
    // Only locals are used after close(). The QPointer copy reads as null if the state was
    // destroyed in the meantime.
    if (state != nullptr)
        state->setShowsManageTags(true);
}

} // namespace pelmora
