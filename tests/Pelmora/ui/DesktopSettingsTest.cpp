// The desktop settings against a fake settings portal, each test on a message bus of its own.

#include "ui/DesktopSettings.h"
#include "FakeSettingsPortal.h"
#include "PrivateSessionBus.h"
#include "ui/Appearance.h"
#include "ui/AppearancePreference.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDBusMessage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace pelmora;

namespace {

// The tests send the color-scheme value as an unsigned number and expect 1 to mean dark, while 0,
// 2 and values of another type give light.
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");

// Paints the sidebar colour with an accent bar, and counts its paints.
class Panel : public QWidget {
public:
    // The fixed size keeps the sampled pixels meaningful: x from 0 to 29 is sidebar colour, x from
    // 30 to 39 is the accent bar.
    Panel() { resize(40, 20); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), Theme::sidebar().resolve(this));
        p.fillRect(QRect(30, 0, 10, 20), Theme::accent().resolve(this));
    }
};

class DesktopSettingsTest : public ::testing::Test {
protected:
    // Appearance is shared by the whole process, so every test begins from the same state: follow
    // the system, and the system is light. The bus check comes first because an ASSERT here skips
    // the test body when there is no bus.
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        Theme::install();
        apply(AppearancePreference::system);
        Appearance::shared().setSystemScheme(ColorScheme::light);
    }
    // The shared Appearance outlives the fixture. Without this reset, a dark answer from one test
    // would still be in force in the next.
    void TearDown() override
    {
        Appearance::shared().follow(nullptr);
        Appearance::shared().setSystemScheme(ColorScheme::light);
    }

    // GoogleTest builds a new fixture for each test, so a portal name registered in one test is
    // not visible on the bus of another.
    test::PrivateSessionBus bus;

    // Starts reading and waits until both first reads are done.
    std::unique_ptr<DesktopSettings> started(int timeoutMs = 5000)
    {
        auto desktop = std::make_unique<DesktopSettings>(bus.connect());
        // Appearance follows before start(), so it is already listening when the first answers
        // come in.
        Appearance::shared().follow(desktop.get());
        // The spy has to exist before start(), or it could miss the signal it waits for.
        QSignalSpy settled(desktop.get(), &DesktopSettings::settled);
        desktop->start(timeoutMs);
        EXPECT_FALSE(desktop->isSettled()) << "answers never arrive inside start()";
        // The wait is longer than the default read timeout of 5000 ms, so a portal that stays
        // silent still settles by timing out instead of failing here.
        EXPECT_TRUE(settled.wait(10000));
        EXPECT_TRUE(desktop->isSettled());
        EXPECT_TRUE(desktop->isSubscribed());
        return desktop;
    }
};

} // namespace

TEST_F(DesktopSettingsTest, DarkAnswerMakesWindowsDark)
{
    FakeSettingsPortal portal(bus.connect());
    ASSERT_TRUE(portal.isRegistered());
    // The values are set before started(), because they have to be in the table when the first
    // reads arrive.
    portal.setValue(appearanceGroup, colorScheme, 1u);
    portal.setValue(interfaceGroup, enableAnimations, false);
    auto desktop = started();

    EXPECT_TRUE(desktop->prefersDark());
    EXPECT_FALSE(desktop->animationsEnabled());
    EXPECT_EQ(Appearance::shared().effective(), ColorScheme::dark);
    Panel panel;
    // grab() renders the panel without showing it. Pixel (2, 2) lies in the sidebar area and (35,
    // 10) inside the accent bar, so one image checks a colour that changes with the scheme and one
    // that does not.
    const QImage image = panel.grab().toImage();
    EXPECT_EQ(image.pixel(2, 2), 0xFF2B2618u) << "dark sidebar";
    EXPECT_EQ(image.pixel(35, 10), 0xFFF2B705u) << "the accent stays the same";
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), 0xFF211F19u);

    // Motion turns the setting round: animations disabled on the desktop means reduced motion is
    // on.
    Motion motion;
    motion.follow(desktop.get());
    EXPECT_TRUE(motion.reduceMotion());
}

TEST_F(DesktopSettingsTest, OldPortalAnswersThroughReadWithAWrappedValue)
{
    FakeSettingsPortal portal(bus.connect(), FakeSettingsPortal::Mode::withoutReadOne);
    ASSERT_TRUE(portal.isRegistered());
    portal.setValue(appearanceGroup, colorScheme, 1u);
    portal.setValue(interfaceGroup, enableAnimations, true);
    auto desktop = started();
    EXPECT_TRUE(desktop->prefersDark());
    EXPECT_TRUE(desktop->animationsEnabled());
    // The fake counts in lookUp(), which a refused ReadOne never reaches. Two settings with one
    // successful Read each therefore give 2, not 4.
    EXPECT_EQ(portal.readCount(), 2) << "ReadOne refused, then Read answered, for each setting";
}

TEST_F(DesktopSettingsTest, OtherAnswersAreLight)
{
    struct Case {
        const char* name;
        QVariant value;
    };
    // The last case has the wrong type altogether: a string must fall back to light and not be
    // taken for a preference.
    const Case cases[] = {{"no preference", 0u}, {"prefer light", 2u}, {"not a number", QStringLiteral("dark")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The portal is built anew for each case, and its destructor gives the bus name back so
        // the next one can register it. The animation setting is left out here, so its read ends
        // in an error reply, and started() must settle all the same.
        FakeSettingsPortal portal(bus.connect());
        ASSERT_TRUE(portal.isRegistered());
        portal.setValue(appearanceGroup, colorScheme, c.value);
        auto desktop = started();
        EXPECT_FALSE(desktop->prefersDark());
        EXPECT_EQ(Appearance::shared().effective(), ColorScheme::light);
    }
}

TEST_F(DesktopSettingsTest, SettingChangedRepaintsWindows)
{
    FakeSettingsPortal portal(bus.connect());
    ASSERT_TRUE(portal.isRegistered());
    portal.setValue(appearanceGroup, colorScheme, 0u);
    auto desktop = started();
    Panel panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Lets events that are already queued run, so that late paints from showing the window are not
    // counted as a reaction to the change.
    QTest::qWait(0);
    // The count is taken before the grab below, and that grab paints once itself. The later check
    // therefore asks for more than paintsBefore + 1: with 3 paints before, the grab makes 4, and
    // only a fifth proves that the window repainted on its own.
    const int paintsBefore = panel.paints;
    EXPECT_EQ(panel.grab().toImage().pixel(2, 2), 0xFFFDF3D7u);

    portal.change(appearanceGroup, colorScheme, 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Appearance::shared().effective() == ColorScheme::dark; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.paints > paintsBefore + 1; }, 10000)) << "repainted by itself";
    EXPECT_EQ(panel.grab().toImage().pixel(2, 2), 0xFF2B2618u);

    // The application's own choice wins over the desktop's.
    apply(AppearancePreference::light);
    EXPECT_EQ(panel.grab().toImage().pixel(2, 2), 0xFFFDF3D7u);
    // The desktop goes back to light while the application's choice hides it. Returning to the
    // system preference must then show the new desktop value, not the dark one from before.
    portal.change(appearanceGroup, colorScheme, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop->prefersDark(); }, 10000));
    apply(AppearancePreference::system);
    EXPECT_EQ(panel.grab().toImage().pixel(2, 2), 0xFFFDF3D7u);
}

TEST_F(DesktopSettingsTest, SignalFromAnotherSenderIsIgnored)
{
    FakeSettingsPortal portal(bus.connect());
    ASSERT_TRUE(portal.isRegistered());
    portal.setValue(appearanceGroup, colorScheme, 0u);
    auto desktop = started();
    // Attached after the first reads are done, so only changes from here on are counted.
    QSignalSpy changed(desktop.get(), &DesktopSettings::colorSchemeChanged);

    // Any client can send a signal with the portal's path and interface; only the portal is believed.
    QDBusConnection impostor = bus.connect();
    QDBusMessage forged =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // The value is wrapped in a QDBusVariant so the arguments have the same types as the portal's
    // own SettingChanged. A signal with other types could be dropped for that reason and prove
    // nothing about the sender.
    forged << appearanceGroup << colorScheme << QVariant::fromValue(QDBusVariant(1u));
    ASSERT_TRUE(impostor.send(forged));
    // A real change afterwards proves the forged one had time to arrive.
    portal.change(interfaceGroup, enableAnimations, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop->animationsEnabled(); }, 10000));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(desktop->prefersDark());
}

TEST_F(DesktopSettingsTest, NoPortalOrNoAnswerIsLight)
{
    {
        // Nobody owns the portal's name.
        auto desktop = started();
        EXPECT_FALSE(desktop->prefersDark());
        // With no answer at all, animations stay enabled and the scheme stays light.
        EXPECT_TRUE(desktop->animationsEnabled());
        EXPECT_EQ(Appearance::shared().effective(), ColorScheme::light);
    }
    {
        FakeSettingsPortal silent(bus.connect(), FakeSettingsPortal::Mode::silent);
        ASSERT_TRUE(silent.isRegistered());
        // The silent portal never replies, so settling depends on the timeout; 200 ms keeps the
        // test short where the default would take 5 seconds.
        auto desktop = started(200);
        EXPECT_FALSE(desktop->prefersDark());
        EXPECT_EQ(Appearance::shared().effective(), ColorScheme::light);
    }
}
