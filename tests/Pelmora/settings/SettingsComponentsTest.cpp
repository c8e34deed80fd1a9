// The settings pages' shared pieces on real widgets: where a card puts its content, how a notice wraps, the
// buttons' padding, hit area, disabled state and pressed fills (read from the drawn pixels), and the
// field's frame. The gallery at the end draws them all, light and dark, for looking at.

#include "TestGallery.h"
#include "settings/SettingsButtonStyle.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsDivider.h"
#include "settings/SettingsFieldStyle.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsPageHeader.h"
#include "settings/SettingsText.h"
#include "ui/Appearance.h"
#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using Kind = SettingsButtonStyle::Kind;

namespace {

// Builds the settings widgets in themed windows of fixed width and compares their geometry, their
// handling of clicks and their drawn pixels with computed values. SettingsColumn supplies the
// window and its layout pass, KindButtons puts one button of each kind into it, and ComponentsPage
// arranges the pieces together for the pictures. Tests that lay out or draw widgets call
// Theme::install() before making them, and sizes are read only after show() or settle(). For
// colours, the window is grabbed, one pixel is taken at a mapped position, and closeColours()
// compares it with the expected colour, blended where opacity counts.
const QString longNoticeText = QStringLiteral(
    "No shortcuts are assigned by default. Click Add shortcut, then press a key combination with Ctrl, Alt, or "
    "Super. A combination that another program already holds cannot be recorded here.");

// A window in the theme's window colour holding a column of widgets at a fixed width.
struct SettingsColumn {
    explicit SettingsColumn(int width = 420)
    {
        window.setObjectName(QStringLiteral("settingsColumn"));
        window.setAutoFillBackground(true);
        Theme::setColor(&window, QPalette::Window, Theme::window());
        layout = new QVBoxLayout(&window);
        // Rows get the window's width less 40: 380 at the default 420, and 320 in the notice
        // test's 360.
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(16);
        // Only the width is fixed; the height stays free for settle() to set.
        window.setFixedWidth(width);
    }

    void show()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    // As tall as the column's rows need at its width, as a page in a scroll area is.
    void settle()
    {
        // The order matters. Pending events deliver layout requests, activate() brings the layout
        // up to date, heightForWidth() then measures it at the fixed width, and the last pass lets
        // the new size reach the rows. Geometry read without this could be that of the earlier
        // content.
        QApplication::processEvents();
        layout->activate();
        window.resize(window.width(), window.heightForWidth(window.width()));
        QApplication::processEvents();
    }

    QWidget window;
    // Owned by the window, as are the widgets added to it, so destroying the column frees them
    // all.
    QVBoxLayout* layout;
};

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::primary:
        return QStringLiteral("primary");
    case Kind::secondary:
        return QStringLiteral("secondary");
    case Kind::quiet:
        return QStringLiteral("quiet");
    case Kind::destructive:
        return QStringLiteral("destructive");
    }
    // Reached only by a value outside the four kinds. The switch has no default label, so a
    // compiler can warn when a new kind is not handled.
    return {};
}

// Has to follow the order of the enum's values, because KindButtons fills its list in this order
// and looks buttons up by value.
const Kind allKinds[] = {Kind::primary, Kind::secondary, Kind::quiet, Kind::destructive};

QColor blendOver(const QColor& top, qreal opacity, const QColor& bottom)
{
    // The top colour's own alpha times the given opacity is its weight, and the rest comes from
    // the bottom, which is taken as opaque. A channel of 1.0 over 0.0 at opacity 0.45 gives 0.45.
    const qreal a = top.alphaF() * opacity;
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

::testing::AssertionResult closeColours(const QColor& actual, const QColor& expected)
{
    // Leaves room for rounding in blending and painting, channel by channel: 100 matches 103 but
    // not 104. Alpha is not compared.
    const int tolerance = 3;
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawn " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

} // namespace

TEST(SettingsCard, ContentStartsEighteenBelowTheTopWithoutATitleAndBelowTheTitleWithOne)
{
    Theme::install();
    SettingsColumn column;
    auto* bare = new QLabel(QStringLiteral("Content"));
    auto* untitled = new SettingsCard(std::nullopt, bare);
    auto* body = new QLabel(QStringLiteral("Content"));
    auto* titled = new SettingsCard(QStringLiteral("Backups"), body);
    column.layout->addWidget(untitled);
    column.layout->addWidget(titled);
    column.show();

    EXPECT_EQ(untitled->titleLabel(), nullptr);
    // The one label is the content itself, so a card without a title must not hold an empty title
    // label either.
    EXPECT_EQ(untitled->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(bare->geometry().topLeft(), QPoint(18, 18));
    // Equal padding above and below: a label 16 high makes a card of 18 + 16 + 18 = 52.
    EXPECT_EQ(untitled->height(), 18 + bare->height() + 18);

    ASSERT_NE(titled->titleLabel(), nullptr);
    EXPECT_EQ(titled->titleLabel()->text(), QStringLiteral("Backups"));
    EXPECT_EQ(titled->titleLabel()->geometry().top(), 18);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 14. A
    // title 16 high at 18 has its bottom at 33, so the body starts at 48.
    EXPECT_EQ(body->geometry().top(), titled->titleLabel()->geometry().bottom() + 1 + 14);
    // The card spans the column; its content keeps to the leading edge.
    EXPECT_EQ(untitled->width(), column.window.width() - 40);
    EXPECT_EQ(bare->x(), 18);
}

TEST(SettingsNotice, LongTextWrapsGrowsAndPushesWhatFollowsDown)
{
    Theme::install();
    SettingsColumn column(360);
    auto* notice = new SettingsNotice(QStringLiteral("Saved."), QStringLiteral("info.circle"), false);
    auto* below = new QLabel(QStringLiteral("Below"));
    column.layout->addWidget(notice);
    column.layout->addWidget(below);
    column.show();
    const int oneLine = notice->height();
    // Makes sure the starting height really is that of one line; the growth below is measured from
    // it.
    EXPECT_EQ(notice->textLabel()->lineCountAt(notice->textLabel()->width()), 1);

    notice->setText(longNoticeText);
    // The longer text needs a taller window, so the column is laid out again before anything is
    // measured.
    column.settle();

    SettingsText* text = notice->textLabel();
    // Shown as given, whole, on several lines within the column.
    EXPECT_EQ(notice->text(), longNoticeText);
    const int lines = text->lineCountAt(text->width());
    EXPECT_GE(lines, 3);
    // The window's 360 less the two margins of 20: the text has to wrap and may not widen the
    // notice.
    EXPECT_LE(notice->width(), 320);
    const QFontMetrics metrics(text->font());
    // There is one gap fewer than there are lines, each at least 3 high: three lines of 16 need 3
    // * 16 + 2 * 3 = 54.
    EXPECT_GE(text->height(), lines * metrics.height() + (lines - 1) * 3);
    EXPECT_GT(notice->height(), oneLine + (lines - 1) * metrics.height());
    // The label after the notice must start under its last row, so a notice that grew without
    // moving it would overlap and fail.
    EXPECT_GE(below->y(), notice->geometry().bottom() + 1);
    // The text is not cut: everything the lines need lies inside the notice's padding.
    EXPECT_LE(text->geometry().bottom(), notice->height() - 12);
}

TEST(SettingsNotice, ShowsMarkupAndPlaceholdersAsPlainText)
{
    // Holds a tag, an entity and a placeholder. Rich text would drop the tags and turn the entity
    // into a bare ampersand; formatting would replace the %@.
    const QString raw = QStringLiteral("<b>Shortcut</b> already used for %@ &amp; more.");
    SettingsNotice notice(raw, QStringLiteral("exclamationmark.circle"), true);
    EXPECT_EQ(notice.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice.text(), raw);
}

// A button of each kind at its own natural size, in a themed window.
struct KindButtons {
    KindButtons()
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (Kind kind : allKinds) {
            auto* button = new StyledButton(SettingsButtonStyle::shared(kind), QStringLiteral("Export"));
            button->setObjectName(kindName(kind) + QStringLiteral("Button"));
            row->addWidget(button);
            buttons.append(button);
        }
        // Takes the spare width of the row, so the buttons keep their natural size and the size
        // test can compare exact numbers.
        row->addStretch();
        column.layout->addLayout(row);
        column.show();
    }

    // The enum's value is used as the index, which is right only while allKinds lists the kinds in
    // enum order.
    StyledButton* of(Kind kind) const { return buttons[static_cast<int>(kind)]; }

    SettingsColumn column;
    QList<StyledButton*> buttons;
};

TEST(SettingsButtonStyle, PadsTheLabelByKindAndOnlyQuietLinesUpWithText)
{
    Theme::install();
    KindButtons kinds;
    // The expected sizes come from the font the style should use, so they hold whatever typeface
    // the system provides.
    const QFontMetricsF metrics(TextStyles::systemFont(13, QFont::DemiBold));
    // Rounded up to whole pixels, as a label of 41.2 needs 42 to be drawn uncut.
    const int labelWidth = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Export"))));
    const int labelHeight = int(std::ceil(metrics.height()));
    for (Kind kind : allKinds) {
        SCOPED_TRACE(kindName(kind).toStdString());
        StyledButton* button = kinds.of(kind);
        // The total for both sides. A label 42 wide makes a button of 70, or of 42 for the quiet
        // kind, whose text then lines up with text above and below it. The 18 added to the height
        // is the same for each kind.
        const int sides = kind == Kind::quiet ? 0 : 28;
        EXPECT_EQ(button->size(), QSize(labelWidth + sides, labelHeight + 18));
        EXPECT_EQ(button->look().font.weight(), QFont::DemiBold);
        EXPECT_EQ(button->look().font.pixelSize(), 13);
    }
}

TEST(SettingsButtonStyle, AClickInThePaddingTriggersTheButton)
{
    Theme::install();
    KindButtons kinds;
    for (Kind kind : allKinds) {
        SCOPED_TRACE(kindName(kind).toStdString());
        StyledButton* button = kinds.of(kind);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The top padding, above the label; beside it where the kind has side padding.
        const QPoint inPadding = kind == Kind::quiet ? QPoint(button->width() / 2, 2) : QPoint(4, 4);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, inPadding);
        // Close to the opposite corner but still inside the button, so the hit area is tried at
        // both ends. The spy has to count both clicks.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() - 2, button->height() - 3));
        EXPECT_EQ(clicked.size(), 2);
    }
}

TEST(SettingsButtonStyle, ADisabledButtonOfEachKindIsDimmedAndIgnoresClicks)
{
    Theme::install();
    KindButtons kinds;
    // The colour behind the buttons; a dimmed fill lets part of it through.
    const QColor background = Theme::window().resolve(&kinds.column.window);
    for (Kind kind : allKinds) {
        SCOPED_TRACE(kindName(kind).toStdString());
        StyledButton* button = kinds.of(kind);
        button->setEnabled(false);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        // A disabled button must ignore its padding as well as its centre.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        EXPECT_EQ(clicked.size(), 0);
        EXPECT_DOUBLE_EQ(button->look().opacity, 0.45);
        // Held down it still never shows the pressed fill: the idle fill at 45 %.
        button->setDown(true);
        // The grab covers the whole window, so the button's point is mapped into it. Three pixels
        // below the top edge lies above the label, where no letter can colour the pixel.
        const QColor drawn = kinds.column.window.grab().toImage().pixelColor(
            button->mapTo(&kinds.column.window, QPoint(button->width() / 2, 3)));
        // Passed by address so that background() can report the opacity of the fill along with its
        // colour; it starts as fully opaque.
        qreal idleOpacity = 1;
        const QColor idle = SettingsButtonStyle(kind).background(false, button, &idleOpacity);
        // The two opacities multiply. An opaque idle fill ends up as 45 % fill and 55 % window.
        EXPECT_TRUE(closeColours(drawn, blendOver(idle, idleOpacity * 0.45, background)));
        // Lets the button up again before the next kind is drawn.
        button->setDown(false);
    }
}

TEST(SettingsButtonStyle, DrawsTheIdleAndPressedFillOfEachKindInBothAppearances)
{
    Theme::install();
    KindButtons kinds;
    QWidget& window = kinds.column.window;
    struct Case {
        Kind kind;
        bool pressed;
        const ThemeColor* fill; // none: the window shows through
        qreal opacity;
    };
    // Pressing fades the primary kind's own fill to 75 %, while the other three change to the
    // hover colour. An opacity of 0 beside a null fill is not used, because the null is tested
    // first.
    const Case cases[] = {
        {Kind::primary, false, &Theme::accent(), 1.0},
        {Kind::primary, true, &Theme::accent(), 0.75},
        {Kind::secondary, false, &Theme::field(), 1.0},
        {Kind::secondary, true, &Theme::hover(), 1.0},
        {Kind::quiet, false, nullptr, 0},
        {Kind::quiet, true, &Theme::hover(), 1.0},
        {Kind::destructive, false, nullptr, 0},
        {Kind::destructive, true, &Theme::hover(), 1.0},
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&window, scheme);
        // Resolved from the scheme and not from the widget, so the expected colour stays right
        // even if the override had no effect and the drawn one were wrong.
        const QColor background = Theme::window().resolve(scheme);
        for (const Case& c : cases) {
            SCOPED_TRACE((kindName(c.kind) + (c.pressed ? QStringLiteral(" pressed") : QStringLiteral(" idle")) +
                          (scheme == ColorScheme::dark ? QStringLiteral(" dark") : QStringLiteral(" light")))
                             .toStdString());
            StyledButton* button = kinds.of(c.kind);
            // Pressed the way a user presses: the mouse held down on the button.
            if (c.pressed)
                QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            // Shows that the press arrived, and for idle rows that the release in the row before
            // did too.
            EXPECT_EQ(button->isDown(), c.pressed);
            // The same spot as in the disabled test: inside the fill, above the label. It is used
            // directly as a pixel position, which needs a device pixel ratio of 1.
            const QPoint probe = button->mapTo(&window, QPoint(button->width() / 2, 3));
            const QColor drawn = window.grab().toImage().pixelColor(probe);
            // For the pressed primary kind this is 75 % accent and 25 % window; without a fill the
            // window's colour is expected unchanged.
            const QColor expected = c.fill ? blendOver(c.fill->resolve(scheme), c.opacity, background) : background;
            EXPECT_TRUE(closeColours(drawn, expected));
            // Without the release the button would stay down, and its idle row in the next scheme
            // would show the pressed fill.
            if (c.pressed)
                QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        }
        // Only the secondary kind has an outline: its top edge in the border colour, the others' not.
        for (Kind kind : allKinds) {
            StyledButton* button = kinds.of(kind);
            EXPECT_EQ(button->look().border.isValid(), kind == Kind::secondary) << kindName(kind).toStdString();
        }
    }
    // The window is still alive here; the shared Appearance must not keep an override for it after
    // the test.
    Appearance::shared().setWindowOverride(&window, std::nullopt);
}

TEST(SettingsFieldStyle, FramesTheFieldWithItsPaddingAndAClickInThePaddingFocusesIt)
{
    Theme::install();
    SettingsColumn column;
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("searchField"));
    field->setPlaceholderText(QStringLiteral("Search"));
    QWidget* frame = SettingsFieldStyle::apply(field);
    // A second call has to return the existing frame, not wrap the field once more.
    EXPECT_EQ(SettingsFieldStyle::apply(field), frame);
    EXPECT_EQ(SettingsFieldStyle::frameOf(field), frame);
    // The layout gets the frame, which carries the field inside it.
    column.layout->addWidget(frame);
    // A second field that can hold the focus first. Without it the framed field might be focused
    // already, and the click would prove nothing.
    column.layout->addWidget(new QLineEdit);
    column.show();
    column.window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus check depends
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column.window));

    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->font().pixelSize(), 14);
    EXPECT_EQ(field->geometry().topLeft(), QPoint(12, 11));
    // The padding of 11 above the field is repeated below it: a field 20 high gives a frame of 42.
    EXPECT_EQ(frame->height(), field->height() + 22);
    // Made from the field's own object name, which was therefore set before apply() was called.
    EXPECT_EQ(frame->objectName(), QStringLiteral("searchFieldFrame"));

    // The last line edit in the window is the plain one added after the frame.
    column.window.findChildren<QLineEdit*>().last()->setFocus();
    // The point (4, 4) is in the frame's padding, outside the field that starts at (12, 11), so
    // the frame has to pass the focus on.
    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_TRUE(field->hasFocus());
    // The frame's fill shows in its padding.
    const QColor drawn = column.window.grab().toImage().pixelColor(frame->mapTo(&column.window, QPoint(6, 5)));
    // The pixel was taken at (6, 5), inside the frame but left of and above the field, so it shows
    // the frame's own fill.
    EXPECT_TRUE(closeColours(drawn, Theme::field().resolve(frame)));
}

namespace {

// Every piece on one page: a header, a titled card with rows, buttons of each kind (and disabled ones), a
// field, an untitled card, and a hint and an error notice.
class ComponentsPage : public QWidget {
public:
    ComponentsPage()
    {
        setObjectName(QStringLiteral("componentsPage"));
        setAutoFillBackground(true);
        Theme::setColor(this, QPalette::Window, Theme::window());
        // With margins of 28 on both sides the pieces get 564, narrow enough for the long texts to
        // wrap.
        setFixedWidth(620);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 28, 28, 28);
        layout->setSpacing(22);
        layout->addWidget(new SettingsPageHeader(
            QStringLiteral("Backups"),
            QStringLiteral("Keep a copy of your tasks in a file, bring one back, or recover from the copies the "
                           "app keeps for you. A long explanation wraps onto a second line.")));

        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        // The card adds its own padding around its content, so the rows bring none.
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(12);
        // One row of enabled buttons, then the same kinds disabled, so that both states can be
        // compared in one picture.
        for (bool enabled : {true, false}) {
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(10);
            for (Kind kind : allKinds) {
                // The label is the kind's name with its first letter raised: "primary" becomes
                // "Primary".
                auto* button = new StyledButton(SettingsButtonStyle::shared(kind),
                                                kindName(kind).left(1).toUpper() + kindName(kind).mid(1));
                button->setEnabled(enabled);
                buttons->addWidget(button);
            }
            buttons->addStretch();
            rowsLayout->addLayout(buttons);
            if (enabled)
                rowsLayout->addWidget(new SettingsDivider);
        }
        rowsLayout->addWidget(new SettingsDivider);
        auto* field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Search the log"));
        // This field is left empty to show its placeholder; the next one holds text, so both looks
        // are drawn.
        rowsLayout->addWidget(SettingsFieldStyle::apply(field));
        auto* filled = new QLineEdit(QStringLiteral("storage"));
        rowsLayout->addWidget(SettingsFieldStyle::apply(filled));
        layout->addWidget(new SettingsCard(QStringLiteral("Buttons and fields"), rows));

        auto* plain = new QLabel(QStringLiteral("A card without a title: its content starts 18 px below its top."));
        plain->setWordWrap(true);
        Theme::setColor(plain, QPalette::WindowText, Theme::ink());
        layout->addWidget(new SettingsCard(std::nullopt, plain));
        layout->addWidget(new SettingsNotice(longNoticeText, QStringLiteral("keyboard"), false));
        layout->addWidget(new SettingsNotice(QStringLiteral("Shortcut already used for Show Today."),
                                             QStringLiteral("exclamationmark.circle"), true));
        // Spare height collects below the last notice and does not stretch the pieces.
        layout->addStretch();
    }
};

} // namespace

TEST(SettingsComponentsGallery, DrawsEveryPieceInLightAndDark)
{
    Theme::install();
    ComponentsPage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Fits the window to its layout before the first picture is taken.
    page.adjustSize();
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&page, scheme);
        const QString name = QStringLiteral("settings-components-") +
                             (scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // The scheme is part of the name, so the dark picture does not replace the light one; an
        // empty result counts as a failure.
        EXPECT_FALSE(saveGallery(&page, name).isEmpty());
    }
    // Done while the page still exists, since it is destroyed when the test returns.
    Appearance::shared().setWindowOverride(&page, std::nullopt);
}
