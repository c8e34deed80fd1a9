/*
 * Shows one tag as an editable card: colour, name, task count, values and a field for a new value.
 * Edits go to AppState by id, while deletion is handed to the caller's action. After construction
 * the card's copy of the tag changes in display, which passes the values on to refreshValues; that
 * keeps one chip per value id. Focus in the add field is reported through a callback, and AppState
 * can request it through tagValueFocusChanged. The constructor has to create the flow, the delete
 * button and the chip stamp before it first calls refreshValues.
 */
#include "tags/TagManagementCard.h"

#include "model/Project.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "tags/TagControls.h"
#include "tags/TagFlow.h"
#include "tags/TagNameField.h"
#include "tags/TagNameLimit.h"
#include "tags/TagValidationMessage.h"
#include "tags/TagValueChip.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/EditReturnMonitor.h"
#include "ui/Popover.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace pelmora {

using veltrum::Tag;
using veltrum::TagValue;
using veltrum::Uuid;

namespace {

// A filled circle of the tag's colour in a square that answers clicks as a whole.
class ColorDotButton : public QAbstractButton {
public:
    // The frame is the clickable square, the dot the circle centred in it: 24 and 14 in the header
    // leave 5 px around the dot, 30 and 24 in the popover leave 3 px.
    ColorDotButton(int frame, int dot) : m_dot(dot)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(frame, frame);
        themeButtonFocus(this, frame / 2.0);
    }

    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    const QColor& color() const { return m_color; }
    void setChecked(bool checked)
    {
        m_checked = checked;
        update();
    }
    bool showsCheckmark() const { return m_checked; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so that the dot and its checkmark fade together while
        // pressed.
        if (isDown())
            p.setOpacity(0.7);
        const QRectF circle((width() - m_dot) / 2.0, (height() - m_dot) / 2.0, m_dot, m_dot);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(circle);
        if (m_checked) {
            constexpr int mark = 12;
            const QPixmap pixmap = Icons::pixmap(QStringLiteral("checkmark"), mark, Qt::white, this);
            // The source rectangle is the whole pixmap in its own pixels, so one that holds more
            // than 12 by 12 pixels for a dense screen is still scaled into the 12 px mark.
            p.drawPixmap(QRectF(circle.center() - QPointF(mark / 2.0, mark / 2.0), QSizeF(mark, mark)), pixmap,
                         QRectF(pixmap.rect()));
        }
    }

private:
    int m_dot;
    QColor m_color;
    bool m_checked = false;
};

// A rounded fill behind its children.
class RoundedFill : public QWidget {
public:
    RoundedFill(ThemeColor color, qreal opacityOfTint = 1.0) : m_color(std::move(color)), m_tintOpacity(opacityOfTint)
    {
    }

    // A fixed colour (the tag's) instead of a theme colour.
    void setTint(const QColor& tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A tint that was never set is an invalid colour and leaves the choice to the theme. The
        // theme colour is resolved at each paint instead of being stored, so a repaint is enough
        // to pick up a change.
        QColor fill = m_tint.isValid() ? m_tint : m_color.resolve(this);
        // Multiplied rather than replaced, so a colour's own transparency survives: alpha 0.5 at
        // opacity 0.5 gives 0.25.
        fill.setAlphaF(fill.alphaF() * m_tintOpacity);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    ThemeColor m_color;
    qreal m_tintOpacity;
    QColor m_tint;
};

} // namespace

// Builds the fixed widgets once, then lets retranslate and display fill in the texts and the tag's
// data.
TagManagementCard::TagManagementCard(AppState* state, const Tag& tag, FocusChanged focusChanged,
                                     DeleteAction deleteAction, QWidget* parent)
    : QWidget(parent), m_state(state), m_tag(tag), m_focusChanged(std::move(focusChanged)),
      m_deleteAction(std::move(deleteAction))
{
    setObjectName(QStringLiteral("tagCard-") + tag.id.upper());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(rowSpacing);

    // Header: colour, name, count, move up, delete.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* colorButton = new ColorDotButton(24, 14);
    colorButton->setObjectName(QStringLiteral("changeColor"));
    connect(colorButton, &QAbstractButton::clicked, this, &TagManagementCard::openColorPopover);
    m_colorButton = colorButton;
    header->addWidget(m_colorButton);

    // Starts empty because display sets the name. The callback reads the id from m_tag when it
    // runs, and without a state it answers false.
    m_nameField = new TagNameField(QString(), false, [this](const QString& candidate) {
        return m_state != nullptr && m_state->renameTag(m_tag.id, candidate);
    });
    m_nameField->setObjectName(QStringLiteral("tagNameField"));
    m_nameField->setFont(TextStyles::systemFont(13, QFont::DemiBold));
    header->addWidget(m_nameField, 1, Qt::AlignVCenter);

    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("taskCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(TextStyles::systemFont(11));
    // The label keeps the width of its text, so the name field, which has the row's only stretch,
    // takes the remaining space.
    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    Theme::setColor(m_count, QPalette::WindowText, Theme::muted());
    header->addWidget(m_count);

    auto* moveUp = new TagSymbolButton(QStringLiteral("arrow.up"));
    moveUp->setObjectName(QStringLiteral("moveTagUp"));
    connect(moveUp, &QAbstractButton::clicked, this, [this] {
        if (m_state != nullptr)
            m_state->moveTagUp(m_tag.id);
    });
    m_moveUp = moveUp;
    header->addWidget(m_moveUp);

    auto* remove = new TagSymbolButton(QStringLiteral("trash"));
    // Stable across renames: tests and assistive tools find a tag's delete button by its id.
    remove->setObjectName(QStringLiteral("deleteTag-") + tag.id.upper());
    connect(remove, &QAbstractButton::clicked, this, [this] {
        // No value id means that the tag itself is to go; the chips pass the id of their value
        // through the same action.
        if (m_deleteAction)
            m_deleteAction(m_tag.id, std::nullopt);
    });
    m_delete = remove;
    header->addWidget(m_delete);
    column->addLayout(header);

    // Draws the value chips that are still pictures; never shown.
    m_chipStamp = TagNameField::newInput(this);
    m_chipStamp->setObjectName(QStringLiteral("chipStamp"));
    TagValueChip::prepareStamp(m_chipStamp);

    // The values, wrapped into rows.
    m_values = new QWidget;
    m_values->setObjectName(QStringLiteral("tagValues"));
    m_flow = new TagFlow(m_values, 6);
    m_flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_values);
    // Before the add field, so Tab meets the values first.
    refreshValues();

    // The add field and its message, with 4 px below them.
    m_valueEditor = new QWidget;
    m_valueEditor->setObjectName(QStringLiteral("valueEditor"));
    auto* editor = new QVBoxLayout(m_valueEditor);
    editor->setContentsMargins(0, 0, 0, editorExtraSpace);
    editor->setSpacing(8);
    auto* fieldBox = new RoundedFill(Theme::field());
    auto* fieldPadding = new QHBoxLayout(fieldBox);
    fieldPadding->setContentsMargins(7, 7, 7, 7);
    m_addField = new QLineEdit;
    m_addField->setObjectName(QStringLiteral("addValueField"));
    m_addField->setFrame(false);
    // A fresh palette sets the base alone; the text colours keep following the window.
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::transparent);
    m_addField->setPalette(palette);
    m_addField->setValidator(new TagNameValidator(m_addField));
    m_addField->installEventFilter(this);
    // The draft mirrors the field, so clearing the field in addValue empties the draft as well.
    connect(m_addField, &QLineEdit::textChanged, this, [this](const QString& text) { m_valueDraft = text; });
    TagControls::commitOnReturnWhileFocused(m_addField, [this] { addValue(); });
    fieldPadding->addWidget(m_addField);
    editor->addWidget(fieldBox);
    m_addMessage = new TagValidationMessage;
    m_addMessage->setObjectName(QStringLiteral("addValueMessage"));
    m_addMessage->setVisible(false);
    editor->addWidget(m_addMessage);
    // Watched for moves and resizes, which eventFilter passes on as valueEditorGeometryChanged.
    m_valueEditor->installEventFilter(this);
    column->addWidget(m_valueEditor);

    connect(state, &AppState::tagValueFocusChanged, this, &TagManagementCard::applyFocusTarget);
    // The sheet redraws every card after a language change; the fixed texts are the card's own.
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &TagManagementCard::retranslate);
    retranslate();
    // Runs last, since it writes to widgets made above. The count 0 and the enabled "Move up"
    // button stay until the next display call.
    display(tag, 0, false);
}

TagManagementCard::~TagManagementCard()
{
    // Children outlive this part of the card: none may call back into it while they go.
    for (TagNameField* field : findChildren<TagNameField*>())
        field->setSaveAction({});
    // Searches the widget tree rather than m_chips, so that chips which refreshValues has dropped
    // but which still wait for deleteLater are released too.
    for (TagValueChip* chip : findChildren<TagValueChip*>())
        chip->release();
    m_addField->removeEventFilter(this);
    m_valueEditor->removeEventFilter(this);
}

void TagManagementCard::retranslate()
{
    const QString changeColor = L10n::tr(QStringLiteral("Change color"));
    m_colorButton->setToolTip(changeColor);
    m_colorButton->setAccessibleName(changeColor);
    m_nameField->setLabel(L10n::tr(QStringLiteral("Tag name")));
    m_moveUp->setToolTip(L10n::tr(QStringLiteral("Move up")));
    const QString deleteTag = L10n::tr(QStringLiteral("Delete tag"));
    m_delete->setToolTip(deleteTag);
    m_delete->setAccessibleName(deleteTag);
    m_addField->setPlaceholderText(L10n::tr(QStringLiteral("+ Add value")));
    m_addField->setAccessibleName(m_addField->placeholderText());
}

// Counts by tag, not by value: a task with two values of tag A and one of tag B adds 1 to A and 1
// to B. A tag that no task carries has no key, so a missing one means 0.
QHash<Uuid, qint64> TagManagementCard::taskCounts(const veltrum::TodoFile& file)
{
    QHash<Uuid, qint64> counts;
    QList<Uuid> seen;
    for (const veltrum::TodoTask& task : file.tasks) {
        seen.clear();
        for (const veltrum::TaskTag& entry : task.tags) {
            // A task counts once per tag, however many entries of it it holds.
            if (seen.contains(entry.tagId))
                continue;
            seen.append(entry.tagId);
            ++counts[entry.tagId];
        }
    }
    return counts;
}

// Takes over new data for the tag and updates what depends on it. m_tag has to be replaced first,
// because refreshValues reads the colour and the values from it. The first tag cannot move up, so
// its button is disabled.
void TagManagementCard::display(const Tag& tag, qint64 taskCount, bool first)
{
    m_tag = tag;
    m_taskCount = taskCount;
    const QColor tint = colorFromHex(tag.color);
    // The member is held as a plain QAbstractButton because ColorDotButton exists only within this
    // source file; the constructor makes it with that type, which is what the cast relies on.
    static_cast<ColorDotButton*>(m_colorButton)->setColor(tint);
    m_nameField->setName(tag.name);
    m_count->setText(L10n::format(L10n::tr(QStringLiteral("%lld tasks"), taskCount), taskCount));
    m_moveUp->setEnabled(!first);
    refreshValues();
    // The popover exists once it has been opened. Its checkmark is moved here as well, so that it
    // follows a colour that changes while the popover is showing.
    if (m_colorPopover != nullptr) {
        const QStringList& palette = veltrum::Project::palette();
        for (int i = 0; i < palette.size(); ++i) {
            if (auto* swatch = m_colorPopover->findChild<ColorDotButton*>(QStringLiteral("swatch-%1").arg(i + 1)))
                swatch->setChecked(palette[i] == m_tag.color);
        }
    }
    update();
}

// Takes a short way when the flow already holds the right chips in the right order, and then only
// displays the values again. Otherwise it matches chips by id: when A, B, C becomes A, C, D, the
// chip of B is dropped, those of A and C are reused with whatever state they hold, and D gets a
// new one.
void TagManagementCard::refreshValues()
{
    const QColor tint = colorFromHex(m_tag.color);
    const QString label = L10n::tr(QStringLiteral("Value name"));
    // Every keystroke in any name field refreshes every card: leave the layout alone unless the values
    // themselves came, went or moved.
    bool sameValues = m_flow->count() == m_tag.values.size();
    // Order matters as well as number: A, B against B, A has equal counts but differs at the first
    // position. An id without a chip yields null, which matches no widget in the flow, so a new
    // value also ends the comparison.
    for (qsizetype i = 0; sameValues && i < m_tag.values.size(); ++i)
        sameValues = m_flow->itemAt(int(i))->widget() == m_chips.value(m_tag.values[i].id);
    if (sameValues) {
        for (const TagValue& value : m_tag.values)
            m_chips.value(value.id)->display(value, tint, label);
        return;
    }
    // The chips of values that went, first: a focus one of them holds moves on as Tab would move it, to
    // the next value. Such a chip may be the one whose button is being clicked right now.
    QSet<Uuid> present;
    for (const TagValue& value : m_tag.values)
        present.insert(value.id);
    for (auto it = m_chips.begin(); it != m_chips.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Hiding takes effect at once, while deleteLater waits for the event loop, so a click
        // handler of this chip that led here can still finish.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_chips.erase(it);
    }
    QHash<Uuid, TagValueChip*> kept;
    // Deletes the layout items, not the chips, which are children of m_values and are added again
    // below.
    while (m_flow->count() > 0)
        delete m_flow->takeAt(0);
    // Tab goes from the header's delete button to the first value; previous then tracks the last
    // stop linked so far.
    QWidget* previous = m_delete;
    for (const TagValue& value : m_tag.values) {
        TagValueChip* chip = m_chips.take(value.id);
        if (chip == nullptr) {
            // The callbacks outlive the loop and the list it walks, so they hold a copy of the id.
            // The tag's id is read from m_tag when they run.
            const Uuid valueID = value.id;
            chip = new TagValueChip(
                valueID,
                [this, valueID](const QString& candidate) {
                    return m_state != nullptr && m_state->renameTagValue(valueID, m_tag.id, candidate);
                },
                [this, valueID] {
                    if (m_deleteAction)
                        m_deleteAction(m_tag.id, valueID);
                },
                m_chipStamp, m_values);
            // A newly created child widget counts as hidden until it is shown, and TagFlow gives
            // hidden items no place.
            chip->show();
        }
        chip->display(value, tint, label);
        m_flow->addWidget(chip);
        kept.insert(value.id, chip);
        // A new widget joins the end of the window's Tab chain; keep the chain in the values' order.
        if (chip->isLive()) {
            // A live chip has two stops, its input and its delete button; any other chip is a
            // single stop. With a live chip followed by one that is not, Tab visits the tag's
            // delete button, the input, the chip's delete button and then the second chip.
            QWidget::setTabOrder(previous, chip->nameField()->input());
            QWidget::setTabOrder(chip->nameField()->input(), chip->deleteButton());
            previous = chip->deleteButton();
        } else {
            QWidget::setTabOrder(previous, chip);
            previous = chip;
        }
    }
    // m_chips is empty by now: chips of vanished values were erased and the others taken out, so
    // kept can replace it whole.
    m_chips = kept;
    m_flow->invalidate();
}

bool TagManagementCard::pickingColor() const
{
    // The popover is kept after it closes, so its existence alone does not mean that a colour is
    // being picked.
    return m_colorPopover != nullptr && m_colorPopover->isVisible();
}

// Builds the popover on first use and reuses it afterwards. Swatches are found again by their
// number, so the palette must keep its length once they are built. Checkmarks and names are set at
// every opening, since the colour or the language may have changed in between.
void TagManagementCard::openColorPopover()
{
    if (m_colorPopover == nullptr) {
        m_colorPopover = new Popover(m_colorButton);
        m_colorPopover->setObjectName(QStringLiteral("colorPopover"));
        auto* grid = new QGridLayout(m_colorPopover);
        grid->setContentsMargins(12, 12, 12, 12);
        grid->setVerticalSpacing(8);
        grid->setHorizontalSpacing(6);
        const QStringList& palette = veltrum::Project::palette();
        for (int i = 0; i < palette.size(); ++i) {
            auto* swatch = new ColorDotButton(30, 24);
            swatch->setObjectName(QStringLiteral("swatch-%1").arg(i + 1));
            swatch->setColor(colorFromHex(palette[i]));
            // Plain digits, whatever the language.
            swatch->setAccessibleName(L10n::tr(QStringLiteral("Change color")) + QLatin1Char(' ') +
                                      QString::number(i + 1));
            // Copied for the lambda, which runs long after this pass of the loop.
            const QString color = palette[i];
            connect(swatch, &QAbstractButton::clicked, this, [this, color] { pickColor(color); });
            // Four swatches to a row: index 5 lands in row 1, column 1, below the second swatch.
            grid->addWidget(swatch, i / 4, i % 4, Qt::AlignCenter);
        }
    }
    const QStringList& palette = veltrum::Project::palette();
    for (int i = 0; i < palette.size(); ++i) {
        auto* swatch = m_colorPopover->findChild<ColorDotButton*>(QStringLiteral("swatch-%1").arg(i + 1));
        swatch->setChecked(palette[i] == m_tag.color);
        swatch->setAccessibleName(L10n::tr(QStringLiteral("Change color")) + QLatin1Char(' ') + QString::number(i + 1));
    }
    m_colorPopover->popup();
}

// Leaves m_tag as it is; the card's dot and chips take the new colour when display brings in the
// changed tag.
void TagManagementCard::pickColor(const QString& color)
{
    if (m_state != nullptr)
        m_state->recolorTag(m_tag.id, color);
    if (m_colorPopover != nullptr)
        m_colorPopover->hide();
}

// Offers the draft to the state, which answers with the new value's id or nothing. A missing state
// counts as a refusal. After a refusal the text stays in the field to be corrected, and the
// message remains until a later value is accepted.
void TagManagementCard::addValue()
{
    const std::optional<Uuid> added = m_state != nullptr ? m_state->addTagValue(m_valueDraft, m_tag.id) : std::nullopt;
    if (!added) {
        m_error = true;
        m_addMessage->setVisible(true);
        return;
    }
    m_addField->clear();
    m_error = false;
    m_addMessage->setVisible(false);
}

// Takes the focus when the state names this tag; an empty target matches no card. It runs on the
// signal and again from showEvent, so a request made before the card was shown is still met.
void TagManagementCard::applyFocusTarget()
{
    if (m_state == nullptr || m_state->tagValueFocus() != std::optional<Uuid>(m_tag.id))
        return;
    // The resulting FocusIn reaches eventFilter, which marks the card as adding a value.
    m_addField->setFocus(Qt::OtherFocusReason);
}

void TagManagementCard::setAddingValue(bool adding)
{
    // The callback hears of changes only. As the new state is stored before the call, a callback
    // that leads back here with the same value stops at this check.
    if (m_addingValue == adding)
        return;
    m_addingValue = adding;
    if (m_focusChanged)
        m_focusChanged(adding);
}

void TagManagementCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyFocusTarget();
}

bool TagManagementCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_addField) {
        // Losing focus to a popup, such as the field's context menu, does not end the adding,
        // because the focus is expected back when the popup closes.
        if (event->type() == QEvent::FocusIn)
            setAddingValue(true);
        else if (event->type() == QEvent::FocusOut &&
                 static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            setAddingValue(false);
    } else if (watched == m_valueEditor && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // A widget's position is relative to its parent, so this reports changes within the card;
        // moving the whole card does not trigger it.
        emit valueEditorGeometryChanged();
    }
    // The filter only observes: the events still reach the field and the editor.
    return QWidget::eventFilter(watched, event);
}

void TagManagementCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 px border lies wholly inside the widget: at width 100
    // its centre lines run at 0.5 and 99.5 and cover the first and last pixel columns.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border().resolve(this), 1));
    p.setBrush(Theme::panel().resolve(this));
    p.drawRoundedRect(shape, cornerRadius, cornerRadius);
}

} // namespace pelmora
