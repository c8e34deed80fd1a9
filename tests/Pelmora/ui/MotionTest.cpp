/*
 * Checks how Motion starts and ends Qt animations, with the duration scale and the reduce-motion
 * setting as the two inputs. The scale is static and shared by the whole process: plain tests rely
 * on it being 0, while tests on the RealDurations fixture raise it and put it back afterwards. No
 * test here waits for time to pass. Each one looks at the animation right after the call, so "at
 * once" means before any event loop has run.
 */
#include "ui/Motion.h"

#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The name is kept as a pointer, so it must outlive the object, as a string literal does. A
    // null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value != nullptr)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the
        // separate flag decides between restoring and unsetting.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Runs the test with real durations, then restores the test main's scale of 0.
class RealDurations : public ::testing::Test {
protected:
    void SetUp() override { Motion::setDurationScale(1.0); }
    // Runs even when the test body ends early, so a scale set inside a test, such as 2.0, does not
    // reach the next one.
    void TearDown() override { Motion::setDurationScale(0.0); }
};

// Starts an animation from 0 to 100 over 300 ms and tells whether it landed at once.
bool landsAtOnce(const Motion& motion)
{
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(100.0);
    QSignalSpy finished(&animation, &QAbstractAnimation::finished);
    motion.start(&animation, 300);
    // Read before stop() below, with all three parts needed: a running animation fails on its
    // state, and one merely stopped midway fails on the value or the signal count.
    const bool landed = animation.state() == QAbstractAnimation::Stopped &&
                        animation.currentValue().toDouble() == 100.0 && finished.count() == 1;
    animation.stop();
    return landed;
}

} // namespace

TEST(Motion, TestsRunWithScaleZeroAndLandOnTheEndValueSynchronously)
{
    EXPECT_EQ(Motion::durationScale(), 0.0);
    Motion motion;
    EXPECT_TRUE(motion.isInstant());
    EXPECT_TRUE(landsAtOnce(motion));

    QWidget widget;
    widget.move(0, 0);
    motion.animate(&widget, "pos", QPoint(40, 30), 250, Motion::easeOut());
    EXPECT_EQ(widget.pos(), QPoint(40, 30));
}

TEST_F(RealDurations, ReduceMotionLandsOnTheEndValueSynchronously)
{
    struct Case {
        const char* name;
        const char* environment;
        bool desktopAnimations;
        bool reduce;
    };
    // The environment wins over the desktop when it is "1" or "0". Unset or "maybe" leaves the
    // desktop's answer, so "maybe" with animations off still reduces motion.
    const Case cases[] = {
        {"desktop animates", nullptr, true, false},
        {"desktop turned animations off", nullptr, false, true},
        {"environment asks for less motion", "1", true, true},
        {"environment insists on motion", "0", false, false},
        {"unreadable environment value is ignored", "maybe", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the Motion, so the variable is in place for that object's whole life.
        ScopedEnv env("PELMORA_REDUCE_MOTION", c.environment);
        Motion motion;
        motion.setSystemAnimationsEnabled(c.desktopAnimations);
        EXPECT_EQ(motion.reduceMotion(), c.reduce);
        EXPECT_EQ(landsAtOnce(motion), c.reduce);
    }
}

TEST_F(RealDurations, AnimationRunsScaledAndCanBeFinishedNow)
{
    ScopedEnv env("PELMORA_REDUCE_MOTION", nullptr);
    Motion motion;
    Motion::setDurationScale(2.0);
    EXPECT_EQ(motion.effectiveDuration(200), 400);
    EXPECT_EQ(motion.effectiveDuration(0), 0);

    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(10.0);
    QSignalSpy finished(&animation, &QAbstractAnimation::finished);
    motion.start(&animation, 200);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation.duration(), 400);

    Motion::finishNow(&animation);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(animation.currentValue().toDouble(), 10.0);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(RealDurations, ReduceMotionChangeIsAnnouncedOnce)
{
    ScopedEnv env("PELMORA_REDUCE_MOTION", nullptr);
    Motion motion;
    // Three calls give two signals: false turns reduction on, the repeated false changes nothing,
    // and true turns it off again. The signal carries the new state.
    QSignalSpy changed(&motion, &Motion::reduceMotionChanged);
    motion.setSystemAnimationsEnabled(false);
    motion.setSystemAnimationsEnabled(false);
    motion.setSystemAnimationsEnabled(true);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST(Motion, CurvesHaveTheirShapes)
{
    const QEasingCurve easeInOut = Motion::easeInOut();
    const QEasingCurve easeOut = Motion::easeOut();
    // Both control points have height 1, so the height is 1 - (1 - s)^3 for curve parameter s.
    // Half time falls near s = 0.66, which gives about 0.96.
    const QEasingCurve glide = Motion::bezier(0.22, 1.0, 0.36, 1.0);
    for (const QEasingCurve& curve : {easeInOut, easeOut, glide, Motion::linear()}) {
        EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
        EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
    }
    EXPECT_NEAR(Motion::linear().valueForProgress(0.3), 0.3, 1e-9);
    for (qreal t : {0.1, 0.25, 0.4}) {
        // Ease-in-out is slow at both ends and symmetric about the middle.
        EXPECT_LT(easeInOut.valueForProgress(t), t);
        EXPECT_NEAR(easeInOut.valueForProgress(t) + easeInOut.valueForProgress(1 - t), 1.0, 2e-3);
        // Ease-out starts fast.
        EXPECT_GT(easeOut.valueForProgress(t), t);
    }
    EXPECT_NEAR(easeInOut.valueForProgress(0.5), 0.5, 2e-3);
    // (0.42, 0, 0.58, 1) at a quarter of the time has covered about 13 % of the way.
    EXPECT_NEAR(easeInOut.valueForProgress(0.25), 0.129, 5e-3);
    // The glide's control points at height 1 bring it almost home by half time.
    EXPECT_GT(glide.valueForProgress(0.5), 0.9);
}
