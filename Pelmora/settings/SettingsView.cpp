/*
 * Builds the settings window: a fixed page list on the left and, on the right, a column holding
 * one page at a time. A click on a row goes through setPage to showPage, which drops the old page
 * and constructs the new one. The controls for appearance, language and opacity write to the
 * preferences, and their changed signal comes back through preferenceChanged, which runs the side
 * effects and then refreshes the general page from the stored values. The menu bar switch takes
 * the same round trip through AppState instead. The row list and the button look have to exist
 * before the first showPage, which uses both.
 */
#include "settings/SettingsView.h"

#include "log/AppLog.h"
#include "log/LogRecord.h"
#include "platform/AppLanguage.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/Preferences.h"
#include "settings/BackupSettingsPage.h"
#include "settings/HelpSettingsView.h"
#include "settings/LogSettingsView.h"
#include "settings/SettingsButtonStyle.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsChoiceButton.h"
#include "settings/SettingsDivider.h"
#include "settings/SettingsPageHeader.h"
#include "ui/SymbolView.h"
#include "settings/SettingsText.h"
#include "settings/ShortcutSettingsPane.h"
#include "state/AppState.h"
#include "ui/AppearancePreference.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/MiniSwitch.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace pelmora {

namespace {

// The slider counts thousandths of opacity.
constexpr int opacitySliderScale = 1000;

// A plain widget filled with one theme colour (the page list, the separator, the window).
class SettingsFill : public QWidget {
public:
    SettingsFill(ThemeColor color, QWidget* parent = nullptr) : QWidget(parent), m_color(std::move(color)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is resolved at each paint, not kept as a QColor, so the fill follows a change
        // of appearance.
        painter.fillRect(rect(), m_color.resolve(this));
    }

private:
    ThemeColor m_color;
};

// A symbol of the icon set beside a text, in one colour (the language row's label, the list's footer).
QWidget* settingsSymbolLabel(const QString& symbol, const QString& key, int pixelSize, QFont font,
                             const ThemeColor& color, const QString& objectName)
{
    // Made without a parent: the caller has to add the box to the layout of a widget, which then
    // takes ownership of it. The same holds for settingsPlainLabel.
    auto* box = new QWidget;
    box->setObjectName(objectName);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(symbol, pixelSize, color, box), 0, Qt::AlignVCenter);
    auto* text = new QLabel(box);
    text->setObjectName(QStringLiteral("text"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(font);
    Theme::setColor(text, QPalette::WindowText, color);
    L10n::setStaticText(text, key);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

// The text is set through L10n by its key, not with setText, so that it can follow a change of
// language. Plain text format keeps a translation from being read as markup.
QLabel* settingsPlainLabel(const QString& key, QFont font, const ThemeColor& color, const QString& objectName)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Theme::setColor(label, QPalette::WindowText, color);
    L10n::setStaticText(label, key);
    return label;
}

// One button of the appearance row: the text key of its label, the string written to the
// preferences, and its symbol. The strings are read with fromLatin1, so they have to stay within
// Latin-1.
struct AppearanceOptionEntry {
    const char* title;
    const char* value;
    const char* symbol;
};

// The order here is the order on screen. The value serves three times: it is stored under
// appAppearance, it ends the button's object name, and it is the key by which refreshGeneralPage
// finds the button to select. A changed value would therefore no longer match what users have
// already stored.
const AppearanceOptionEntry appearanceOptionTable[] = {
    {"System", "system", "circle.lefthalf.filled"},
    {"Light", "light", "sun.max"},
    {"Dark", "dark", "moon"},
};

// The languages under their own names, never translated.
QString ownLanguageName(AppLanguage language)
{
    // There is no default case, so that a compiler with switch warnings on can point out a
    // language added to the enum but not named here. Such a language would fall through to the
    // empty string and give a blank entry in the picker.
    switch (language) {
    case AppLanguage::english:
        return QStringLiteral("English");
    case AppLanguage::simplifiedChinese:
        return QStringLiteral("简体中文");
    case AppLanguage::traditionalChinese:
        return QStringLiteral("繁體中文");
    case AppLanguage::japanese:
        return QStringLiteral("日本語");
    case AppLanguage::spanish:
        return QStringLiteral("Español");
    case AppLanguage::vietnamese:
        return QStringLiteral("Tiếng Việt");
    case AppLanguage::thai:
        return QStringLiteral("ไทย");
    case AppLanguage::indonesian:
        return QStringLiteral("Bahasa Indonesia");
    case AppLanguage::malay:
        return QStringLiteral("Bahasa Melayu");
    }
    return QString();
}

// Gives the plain push buttons of a page (those that bring no look of their own) the window's default
// look, the secondary settings button: fill, outline and label colour of that kind, drawn anew in the
// current appearance. A button that set its own font keeps it (the shortcut labels' fixed-width face).
class SettingsDefaultButtonLook : public QObject {
public:
    using QObject::QObject;

    // Sets up one button: the filter takes over its painting, while height and font are set once
    // here. The font attribute has to be tested before setFont, because setFont sets that same
    // attribute.
    void adopt(QPushButton* button)
    {
        button->installEventFilter(this);
        button->setMinimumHeight(int(SettingsButtonStyle::verticalPadding * 2) + 16);
        if (!button->testAttribute(Qt::WA_SetFont))
            button->setFont(TextStyles::systemFont(SettingsButtonStyle::fontPixelSize, QFont::DemiBold));
    }

protected:
    // Replaces only the painting. Other events return false and reach the button, so clicks, focus
    // and the pressed state work as usual. Returning true for a paint event keeps QPushButton from
    // drawing its own look over this one. The cast relies on adopt being the only place that
    // installs this filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* button = static_cast<QPushButton*>(watched);
        // The kind's 14 px beside the label; the text may change at any time, so checked when drawn.
        const int wanted = QFontMetrics(button->font()).horizontalAdvance(button->text()) +
                           int(2 * SettingsButtonStyle::horizontalPadding);
        // The minimum width only grows: with 14 px on each side a 50 px label asks for 78 px, and
        // a shorter text later leaves that width in place. The comparison also stops the paint
        // from asking for a new layout each time, since the next paint finds the width already
        // sufficient.
        if (button->minimumWidth() < wanted)
            button->setMinimumWidth(wanted);
        const auto& style = *SettingsButtonStyle::shared(SettingsButtonStyle::Kind::secondary);
        const bool enabled = button->isEnabled();
        QPainter painter(button);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(enabled ? 1.0 : SettingsButtonStyle::disabledOpacity);
        QPainterPath shape;
        // The half-pixel inset puts the centre of the 1 px outline in the middle of the pixels, so
        // that its straight edges stay sharp and inside the widget.
        shape.addRoundedRect(QRectF(button->rect()).adjusted(0.5, 0.5, -0.5, -0.5), SettingsButtonStyle::cornerRadius,
                             SettingsButtonStyle::cornerRadius);
        qreal fillOpacity = 1.0;
        const QColor fill = style.background(enabled && button->isDown(), button, &fillOpacity);
        painter.save();
        // The fill's own opacity is multiplied with the one already set, so a disabled button dims
        // its fill as well. The save and restore around it keep the fill's opacity away from the
        // outline and the label.
        painter.setOpacity(painter.opacity() * fillOpacity);
        painter.fillPath(shape, fill);
        painter.restore();
        painter.strokePath(shape, QPen(Theme::border().resolve(button), 1));
        painter.setFont(button->font());
        painter.setPen(Theme::ink2().resolve(button));
        painter.drawText(button->rect(), Qt::AlignCenter | Qt::TextSingleLine, button->text());
        return true;
    }
};

} // namespace

// The setup is moved into m_setup first, and m_preferences is then bound from m_setup, not from
// the emptied parameter. This depends on m_setup being declared before m_preferences in the class.
// The preferences are held by reference and have to outlive the window.
SettingsView::SettingsView(AppState& state, SettingsViewSetup setup, QWidget* parent)
    : QWidget(parent), m_state(state), m_setup(std::move(setup)),
      m_preferences(m_setup.preferences ? *m_setup.preferences : Preferences::standard())
{
    setObjectName(QStringLiteral("settingsWindow"));
    setFixedSize(windowSize);
    // Has to exist before showPage at the end of the constructor, which hands the first page's
    // buttons to it. As a child of the window it outlives the pages whose buttons it paints.
    m_defaultButtonLook = new SettingsDefaultButtonLook(this);
    L10n::setStaticText(this, QStringLiteral("Settings"), "windowTitle");
    setAutoFillBackground(true);
    Theme::setColor(this, QPalette::Window, Theme::window());
    keyboardFocusScope(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makePageList());
    auto* separator = new SettingsFill(Theme::border(), this);
    separator->setObjectName(QStringLiteral("settingsSeparator"));
    separator->setFixedWidth(1);
    layout->addWidget(separator);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("settingsContent"));
    m_contentLayout = new QVBoxLayout(column);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    layout->addWidget(column, 1);

    // The starting values are taken before the signal is connected, so that the first notification
    // is compared with what was in force when the window opened and not with an empty string.
    m_shownAppearance = storedAppearance();
    m_shownLanguage = storedLanguage();
    connect(&m_preferences, &Preferences::changed, this, &SettingsView::preferenceChanged);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] {
        // Texts kept by the page list and the general page follow their static texts; the list's order of
        // words may change the rows' widths.
        for (SettingsChoiceButton* row : std::as_const(m_rows))
            row->updateGeometry();
    });
    // The state may have no account client. The signal covers requests made while the window
    // exists; one made earlier is picked up by showEvent.
    if (AccountAccess* account = m_state.account()) {
        connect(account, &AccountAccess::showAccountChanged, this, &SettingsView::revealAccountIfRequested);
    }
    showPage();
}

SettingsView::~SettingsView() = default;

// Builds the left column once for the life of the window. The rows are kept in m_rows, and later
// changes only show, hide or select them through refreshPageList.
QWidget* SettingsView::makePageList()
{
    auto* list = new SettingsFill(Theme::sidebar(), this);
    list->setObjectName(QStringLiteral("settingsPageList"));
    list->setFixedWidth(pageListWidth);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The product mark and name; the name is the product's, never translated.
    auto* header = new QWidget(list);
    header->setObjectName(QStringLiteral("settingsBrand"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(pageListPadding, 27, pageListPadding, 26);
    headerLayout->setSpacing(9);
    auto* mark = new SymbolView(QStringLiteral("checkmark.circle.fill"), 21, Theme::accentInk(), header);
    mark->setObjectName(QStringLiteral("settingsBrandMark"));
    headerLayout->addWidget(mark);
    auto* name = new QLabel(QStringLiteral("Pelmora"), header);
    name->setObjectName(QStringLiteral("settingsProductName"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(TextStyles::systemFont(16, QFont::Bold));
    Theme::setColor(name, QPalette::WindowText, Theme::ink());
    headerLayout->addWidget(name);
    headerLayout->addStretch(1);
    layout->addWidget(header);

    auto* caption = settingsPlainLabel(QStringLiteral("Settings"), TextStyles::systemFont(11, QFont::DemiBold),
                                       Theme::muted(), QStringLiteral("settingsCaption"));
    caption->setContentsMargins(pageListPadding, 0, pageListPadding, 8);
    layout->addWidget(caption);

    auto* rows = new QWidget(list);
    rows->setObjectName(QStringLiteral("settingsPageRows"));
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(pageListPadding, 0, pageListPadding, 0);
    m_rowsLayout->setSpacing(pageListSpacing);
    // A row is made for each page, listed or not. One that is not listed is merely hidden, so it
    // keeps its place in the order if it becomes listed later.
    for (SettingsPage page : SettingsPages::allCases()) {
        auto* row = new SettingsChoiceButton(SettingsChoiceButton::Shape::pageRow, SettingsPages::symbol(page), rows);
        row->setObjectName(QStringLiteral("settings-") + SettingsPages::rawValue(page));
        L10n::setStaticText(row, SettingsPages::title(page));
        // The page is captured by value, as the loop variable is gone when the click arrives. The
        // click passes through setPage and so through its check of the listed pages.
        connect(row, &QAbstractButton::clicked, this, [this, page] { setPage(page); });
        m_rowsLayout->addWidget(row);
        m_rows.insert(page, row);
    }
    layout->addWidget(rows);
    layout->addStretch(1);

    auto* divider = new QWidget(list);
    auto* dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(pageListPadding, 0, pageListPadding, 0);
    dividerLayout->addWidget(new SettingsDivider(divider));
    layout->addWidget(divider);

    QWidget* footer =
        settingsSymbolLabel(QStringLiteral("internaldrive"), QStringLiteral("Saved on this Mac"), 11,
                            TextStyles::systemFont(11), Theme::muted(), QStringLiteral("settingsSavedHere"));
    // Replaces the zero margins that settingsSymbolLabel gave its layout, so that the footer lines
    // up with the rows above it.
    footer->layout()->setContentsMargins(pageListPadding, 12, pageListPadding, 20);
    layout->addWidget(footer);
    // Comes after the rows are in m_rows, since it walks that map to hide and select them.
    refreshPageList();
    return list;
}

QList<SettingsPage> SettingsView::listedPages() const
{
    // Worked out anew on each call, because the account client's origin can differ from one call
    // to the next. The order of the tests matters: the null check has to come before origin() is
    // called.
    const bool accountListed =
        m_setup.makeAccountPage && m_state.account() != nullptr && m_state.account()->origin().has_value();
    QList<SettingsPage> pages;
    for (SettingsPage page : SettingsPages::allCases()) {
        if (page != SettingsPage::account || accountListed)
            pages.append(page);
    }
    return pages;
}

// Brings the rows in line with listedPages and m_page. The hash has no fixed order, which does no
// harm here because each row is set independently of the others.
void SettingsView::refreshPageList()
{
    const QList<SettingsPage> listed = listedPages();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        it.value()->setVisible(listed.contains(it.key()));
        it.value()->setSelected(it.key() == m_page);
    }
}

// The one place that changes m_page after construction, so its check guards showPage too: the
// account page cannot be current without its factory. Choosing the page already shown is not
// skipped; it is built anew.
void SettingsView::setPage(SettingsPage page)
{
    if (!listedPages().contains(page))
        return;
    m_page = page;
    showPage();
}

// Replaces the page on screen with a new one for m_page. Nothing is carried over from the old
// widget, so whatever a page has to remember must live in the state or the preferences.
void SettingsView::showPage()
{
    refreshPageList();
    if (m_content) {
        // Later, not now: the click that chose the page may come from inside the old one.
        m_content->hide();
        // The old page lives on until the event loop deletes it. Hidden and out of the layout, it
        // takes no space beside the new page in the meantime.
        m_contentLayout->removeWidget(m_content);
        m_content->deleteLater();
    }
    // The old buttons are still alive here, so their guarded pointers are not null yet. Clearing
    // the map keeps a refresh from reaching them and leaves no entries behind when another page is
    // shown.
    m_appearanceOptions.clear();

    QWidget* content = nullptr;
    // Each case has to set content, because the loop after the switch dereferences it without a
    // test.
    switch (m_page) {
    case SettingsPage::account:
        // The factory is called without a check: setPage lets this page through only when
        // listedPages has found the factory and an account with an origin.
        content = m_setup.makeAccountPage(m_state);
        break;
    case SettingsPage::shortcuts:
        content = new ShortcutSettingsPane(m_state);
        break;
    case SettingsPage::logs:
        content = new LogSettingsView(m_state);
        break;
    case SettingsPage::help:
        content = new HelpSettingsView(m_state);
        break;
    case SettingsPage::general:
    // These two pages share a scroll area made here, while the others go into the column directly.
    case SettingsPage::backup: {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("settingsScroll"));
        // The page takes the width of the viewport. With the horizontal bar off this makes long
        // texts wrap instead of running out of sight.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QWidget* page = m_page == SettingsPage::general ? makeGeneralPage()
                                                        : new BackupSettingsPage(m_state, m_setup.cloudSavingActions);
        page->setAutoFillBackground(false);
        scroll->setWidget(page);
        scroll->viewport()->setAutoFillBackground(false);
        content = scroll;
        break;
    }
    }
    // The search goes through all levels of the page and matches subclasses of QPushButton too. It
    // sees only buttons that exist now, so a page has to create them while it is constructed to
    // get this look. The member is a plain QObject pointer because the class is local to this
    // source file, hence the cast.
    for (QPushButton* button : content->findChildren<QPushButton*>())
        static_cast<SettingsDefaultButtonLook*>(m_defaultButtonLook)->adopt(button);
    m_content = content;
    m_contentLayout->addWidget(content);
}

// Builds the controls without their preference values, keeps guarded pointers to those that
// change, and lets refreshGeneralPage fill them in at the end. The page is returned without a
// parent; the scroll area in showPage takes ownership.
QWidget* SettingsView::makeGeneralPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("generalSettingsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(pageSpacing);
    layout->addWidget(
        new SettingsPageHeader(QStringLiteral("General"), QStringLiteral("Make Pelmora feel at home on your Mac.")));

    // Appearance: the three options, then the language.
    auto* appearance = new QWidget;
    auto* appearanceLayout = new QVBoxLayout(appearance);
    appearanceLayout->setContentsMargins(0, 0, 0, 0);
    appearanceLayout->setSpacing(14);
    auto* options = new QWidget(appearance);
    options->setObjectName(QStringLiteral("appearanceOptions"));
    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(8);
    for (const AppearanceOptionEntry& entry : appearanceOptionTable) {
        const QString value = QString::fromLatin1(entry.value);
        auto* option = new SettingsChoiceButton(SettingsChoiceButton::Shape::appearanceOption,
                                                QString::fromLatin1(entry.symbol), options);
        option->setObjectName(QStringLiteral("appearance-") + value);
        L10n::setStaticText(option, QString::fromLatin1(entry.title));
        // The click only writes the preference. The selection moves when the changed signal leads
        // back to refreshGeneralPage, so the buttons show what is stored and not what was pressed.
        connect(option, &QAbstractButton::clicked, this,
                [this, value] { m_preferences.write(PreferenceKeys::appAppearance, value); });
        optionsLayout->addWidget(option, 1);
        m_appearanceOptions.insert(value, option);
    }
    appearanceLayout->addWidget(options);
    appearanceLayout->addWidget(new SettingsDivider(appearance));

    auto* languageRow = new QWidget(appearance);
    languageRow->setObjectName(QStringLiteral("languageRow"));
    auto* languageLayout = new QHBoxLayout(languageRow);
    languageLayout->setContentsMargins(0, 0, 0, 0);
    languageLayout->addWidget(settingsSymbolLabel(QStringLiteral("globe"), QStringLiteral("Language"), 13,
                                                  TextStyles::systemFont(13), Theme::ink(),
                                                  QStringLiteral("languageLabel")));
    languageLayout->addStretch(1);
    auto* picker = new QComboBox(languageRow);
    picker->setObjectName(QStringLiteral("languagePicker"));
    picker->setFixedWidth(languagePickerWidth);
    L10n::setStaticText(picker, QStringLiteral("Language"), "accessibleName");
    // Each entry carries the language's raw value as its data. That value is what gets stored and
    // what findData looks for on a refresh; the visible name is never compared.
    for (AppLanguage language : AppLanguageRaw::allCases())
        picker->addItem(ownLanguageName(language), AppLanguageRaw::rawValue(language));
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so this
    // handler needs no check of m_updatingGeneralPage as the slider's does.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        if (index >= 0)
            m_preferences.write(PreferenceKeys::appLanguage, picker->itemData(index).toString());
    });
    languageLayout->addWidget(picker);
    m_languagePicker = picker;
    appearanceLayout->addWidget(languageRow);
    auto* appearanceCard = new SettingsCard(QStringLiteral("Appearance"), appearance);
    appearanceCard->setObjectName(QStringLiteral("appearanceCard"));
    layout->addWidget(appearanceCard);

    // Daily use: the tray icon, then the simple-mode opacity.
    auto* daily = new QWidget;
    auto* dailyLayout = new QVBoxLayout(daily);
    dailyLayout->setContentsMargins(0, 0, 0, 0);
    dailyLayout->setSpacing(14);
    auto* menuBarRow = new QWidget(daily);
    menuBarRow->setObjectName(QStringLiteral("menuBarRow"));
    auto* menuBarLayout = new QHBoxLayout(menuBarRow);
    menuBarLayout->setContentsMargins(0, 0, 0, 0);
    menuBarLayout->setSpacing(20);
    auto* menuBarTexts = new QVBoxLayout;
    menuBarTexts->setSpacing(6);
    menuBarTexts->addWidget(settingsPlainLabel(QStringLiteral("Show icon in menu bar"),
                                               TextStyles::systemFont(13, QFont::Medium), Theme::ink(),
                                               QStringLiteral("menuBarTitle")));
    auto* menuBarHint = new SettingsText(TextStyles::systemFont(12), Theme::muted(), 0, menuBarRow);
    menuBarHint->setObjectName(QStringLiteral("menuBarHint"));
    L10n::setStaticText(menuBarHint, QStringLiteral("Open Quick add from the menu bar. The global shortcut works "
                                                    "even when the icon is hidden."));
    menuBarTexts->addWidget(menuBarHint);
    menuBarLayout->addLayout(menuBarTexts, 1);
    auto* menuBarSwitch = new MiniSwitch(MiniSwitch::settingsTrackSize, menuBarRow);
    menuBarSwitch->setObjectName(QStringLiteral("menuBarSwitch"));
    L10n::setStaticText(menuBarSwitch, QStringLiteral("Show icon in menu bar"), "accessibleName");
    // Set here and not in refreshGeneralPage, because this value lives in AppState and not under a
    // preference key.
    menuBarSwitch->setChecked(m_state.showMenuBarIcon());
    // The button has already toggled itself when clicked arrives. Reading the state back
    // afterwards corrects the switch if the state did not take the new value. Calling setChecked
    // does not emit clicked, so this cannot loop.
    connect(menuBarSwitch, &QAbstractButton::clicked, this, [this](bool checked) {
        m_state.setShowMenuBarIcon(checked);
        // The switch shows what the state holds.
        if (m_menuBarSwitch)
            m_menuBarSwitch->setChecked(m_state.showMenuBarIcon());
    });
    // The switch is the context object, so the connection ends with it and a rebuilt page leaves
    // no handler behind for a deleted switch.
    connect(&m_state, &AppState::showMenuBarIconChanged, menuBarSwitch,
            [this, menuBarSwitch] { menuBarSwitch->setChecked(m_state.showMenuBarIcon()); });
    menuBarLayout->addWidget(menuBarSwitch, 0, Qt::AlignTop);
    m_menuBarSwitch = menuBarSwitch;
    dailyLayout->addWidget(menuBarRow);
    dailyLayout->addWidget(new SettingsDivider(daily));

    auto* opacity = new QWidget(daily);
    opacity->setObjectName(QStringLiteral("opacityBlock"));
    auto* opacityLayout = new QVBoxLayout(opacity);
    opacityLayout->setContentsMargins(0, 0, 0, 0);
    opacityLayout->setSpacing(12);
    auto* opacityTop = new QHBoxLayout;
    opacityTop->addWidget(settingsPlainLabel(QStringLiteral("Simple Mode opacity"),
                                             TextStyles::systemFont(13, QFont::Medium), Theme::ink(),
                                             QStringLiteral("opacityTitle")));
    opacityTop->addStretch(1);
    auto* percent = new QLabel(opacity);
    percent->setObjectName(QStringLiteral("opacityPercent"));
    percent->setTextFormat(Qt::PlainText);
    // In a fixed-width face 60% and 61% are equally wide, so the label does not jitter while the
    // slider moves.
    QFont percentFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    percentFont.setPixelSize(12);
    percentFont.setWeight(QFont::DemiBold);
    percent->setFont(percentFont);
    Theme::setColor(percent, QPalette::WindowText, Theme::accentInk());
    opacityTop->addWidget(percent);
    m_opacityLabel = percent;
    opacityLayout->addLayout(opacityTop);
    auto* slider = new QSlider(Qt::Horizontal, opacity);
    slider->setObjectName(QStringLiteral("opacitySlider"));
    // The range runs from 200 to 1000. It has to be set before valueChanged is connected: a new
    // slider stands at 0, and raising it to 200 emits the signal, which would store 0.2 over the
    // user's opacity.
    slider->setRange(int(std::lround(minimumOpacity * opacitySliderScale)),
                     int(std::lround(maximumOpacity * opacitySliderScale)));
    // In thousandths, an arrow key moves the opacity by 10, which is one percentage point, and a
    // page step by 100, which is ten.
    slider->setSingleStep(10);
    slider->setPageStep(100);
    L10n::setStaticText(slider, QStringLiteral("Simple Mode opacity"), "accessibleName");
    // Unlike clicked or activated, valueChanged also fires when the program sets the value. The
    // flag tells a refresh from a move by the user, and only the latter is written: 625 is stored
    // as 0.625.
    connect(slider, &QSlider::valueChanged, this, [this](int value) {
        if (m_updatingGeneralPage)
            return;
        m_preferences.write(PreferenceKeys::simpleModeOpacity, double(value) / opacitySliderScale);
    });
    opacityLayout->addWidget(slider);
    m_opacitySlider = slider;
    dailyLayout->addWidget(opacity);
    auto* dailyCard = new SettingsCard(QStringLiteral("Daily use"), daily);
    dailyCard->setObjectName(QStringLiteral("dailyUseCard"));
    layout->addWidget(dailyCard);
    layout->addStretch(1);

    // Has to be set before the refresh, which returns at once while this pointer is null and would
    // leave a first page unfilled.
    m_generalPage = page;
    refreshGeneralPage();
    return page;
}

// Copies the stored values into the controls and writes nothing back. It may be called at any
// time: without a general page it does nothing, and the guarded pointers are tested because the
// controls are deleted along with their page.
void SettingsView::refreshGeneralPage()
{
    if (!m_generalPage)
        return;
    // Raised around the whole update so that the slider's handler ignores setValue. Without it a
    // stored 0.1, which the slider holds at its minimum of 200, would be overwritten with 0.2
    // merely by showing the page.
    m_updatingGeneralPage = true;
    const QString appearance = storedAppearance();
    for (auto it = m_appearanceOptions.cbegin(); it != m_appearanceOptions.cend(); ++it) {
        if (it.value())
            it.value()->setSelected(it.key() == appearance);
    }
    // For a stored language that is not in the list findData gives -1, and the picker then shows
    // no choice instead of a wrong one.
    if (m_languagePicker)
        m_languagePicker->setCurrentIndex(m_languagePicker->findData(storedLanguage()));
    const double opacity = storedOpacity();
    if (m_opacityLabel)
        m_opacityLabel->setText(opacityPercentText(opacity));
    if (m_opacitySlider)
        m_opacitySlider->setValue(int(std::lround(opacity * opacitySliderScale)));
    m_updatingGeneralPage = false;
}

// An opacity of 0.625 gives 62.5 and is shown as 63%. The cast to an integer keeps decimals out of
// the text.
QString SettingsView::opacityPercentText(double opacity)
{
    // std::round takes halves away from zero.
    return QString::number(qint64(std::round(opacity * 100))) + QLatin1Char('%');
}

QString SettingsView::storedAppearance() const
{
    return m_preferences.read(PreferenceKeys::appAppearance);
}

QString SettingsView::storedLanguage() const
{
    // With nothing stored the language counts as "en". Removing a stored "en" is therefore no
    // change for languageChanged.
    return m_preferences.stored(PreferenceKeys::appLanguage).value_or(QStringLiteral("en"));
}

double SettingsView::storedOpacity() const
{
    return m_preferences.read(PreferenceKeys::simpleModeOpacity);
}

// Keys are compared by name, and the side effects come before the controls are refreshed. The
// refresh runs for any key, which also covers the opacity, as that has no side effect of its own
// here.
void SettingsView::preferenceChanged(const QString& key)
{
    if (key == PreferenceKeys::appAppearance.name)
        appearanceChanged();
    else if (key == PreferenceKeys::appLanguage.name)
        languageChanged();
    refreshGeneralPage();
}

void SettingsView::appearanceChanged()
{
    const QString appearance = storedAppearance();
    if (appearance == m_shownAppearance)
        return;
    // Remembered before the appearance is applied, so that a further notification with the same
    // value during apply ends at the comparison above.
    m_shownAppearance = appearance;
    apply(AppearancePreferenceRaw::fromStored(appearance));
    veltrum::AppLog& log = m_setup.log ? *m_setup.log : veltrum::AppLog::shared();
    log.record(QStringLiteral("preferences"), QStringLiteral("appearance_changed"), veltrum::LogLevel::info);
}

// Handles only what lies outside the window; its own static texts are renewed through L10n. Both
// callbacks are optional, and the notification actions are registered again only while the state
// has reminders.
void SettingsView::languageChanged()
{
    const QString language = storedLanguage();
    if (language == m_shownLanguage)
        return;
    m_shownLanguage = language;
    if (m_state.reminders() != nullptr && m_setup.registerNotificationActions)
        m_setup.registerNotificationActions();
    if (m_setup.refreshQuickAdd)
        m_setup.refreshQuickAdd();
}

// Runs from the client's signal and from showEvent, and does nothing unless a request is pending.
void SettingsView::revealAccountIfRequested()
{
    AccountAccess* account = m_state.account();
    if (account == nullptr || !account->showAccount())
        return;
    // Only a listed page can be shown: without an account page the request is dropped and the page stays.
    if (listedPages().contains(SettingsPage::account))
        setPage(SettingsPage::account);
    // Cleared whether or not the page could be shown, so that an old request does not turn the
    // page at some later showing. If clearing it emits the signal again, the nested call finds no
    // request and returns.
    account->setShowAccount(false);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches a request made before this window was there to receive the signal.
    revealAccountIfRequested();
}

} // namespace pelmora
