/*
 * Decides how long animations run, and starts them. Requested durations pass through
 * effectiveDuration(), which gives 0 under reduced motion or a zero scale and the scaled time
 * otherwise. Reduced motion comes from an environment value read at construction or, without one,
 * from the last desktop setting received. The scale is shared by all instances.
 */
#include "ui/Motion.h"

#include "ui/DesktopSettings.h"

#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <atomic>
#include <cmath>

namespace pelmora {

namespace {

std::atomic<double> scale{1.0};

} // namespace

Motion& Motion::shared()
{
    // Never deleted, so no destructor runs for it at exit.
    static Motion* instance = new Motion;
    return *instance;
}

Motion::Motion(QObject* parent) : QObject(parent), m_environmentReduce(environmentOverride())
{
}

std::optional<bool> Motion::environmentOverride()
{
    const QByteArray value = qgetenv("PELMORA_REDUCE_MOTION").trimmed().toLower();
    if (value == "1" || value == "true" || value == "yes")
        return true;
    if (value == "0" || value == "false" || value == "no")
        return false;
    return std::nullopt;
}

void Motion::setDurationScale(double newScale)
{
    // NaN, infinity and negative values all become 0, which means instant.
    scale.store(std::isfinite(newScale) && newScale > 0 ? newScale : 0.0);
}

double Motion::durationScale()
{
    return scale.load();
}

bool Motion::reduceMotion() const
{
    return m_environmentReduce.value_or(!m_systemAnimationsEnabled);
}

void Motion::setSystemAnimationsEnabled(bool enabled)
{
    // Compares the outcome, not the flag: under an environment override the outcome cannot change,
    // so no signal goes out.
    const bool before = reduceMotion();
    m_systemAnimationsEnabled = enabled;
    if (reduceMotion() != before)
        emit reduceMotionChanged(reduceMotion());
}

void Motion::follow(DesktopSettings* desktop)
{
    // Without this the previous source would keep feeding the setting, and following the same one
    // twice would connect it twice.
    if (m_desktop != nullptr)
        disconnect(m_desktop, nullptr, this, nullptr);
    m_desktop = desktop;
    if (desktop == nullptr)
        return;
    connect(desktop, &DesktopSettings::animationsEnabledChanged, this, &Motion::setSystemAnimationsEnabled);
    // The signal reports only later changes, so the current value is taken here.
    setSystemAnimationsEnabled(desktop->animationsEnabled());
}

int Motion::effectiveDuration(int durationMs) const
{
    if (isInstant() || durationMs <= 0)
        return 0;
    // 10 ms at scale 0.01 would round to 0; it runs for 1 ms, so only instant motion gives 0.
    return qMax(1, int(std::lround(durationMs * durationScale())));
}

void Motion::start(QVariantAnimation* animation, int durationMs, QAbstractAnimation::DeletionPolicy policy) const
{
    if (animation == nullptr)
        return;
    // A zero-length animation sets its end value and finishes inside start(): the same signals as a
    // played one, so callers need no second path.
    animation->setDuration(effectiveDuration(durationMs));
    animation->start(policy);
}

QPropertyAnimation* Motion::animate(QObject* target, const QByteArray& property, const QVariant& end, int durationMs,
                                    const QEasingCurve& curve) const
{
    // The target is also the parent, so destroying it in mid-run destroys the animation.
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setEndValue(end);
    animation->setEasingCurve(curve);
    start(animation, durationMs, QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void Motion::finishNow(QAbstractAnimation* animation)
{
    if (animation == nullptr || animation->state() == QAbstractAnimation::Stopped)
        return;
    // Reaching the total duration stops the animation with its end value and emits finished(). A looping
    // animation has no end: it just stops.
    if (animation->totalDuration() < 0) {
        animation->stop();
        return;
    }
    animation->setCurrentTime(animation->totalDuration());
}

QEasingCurve Motion::linear()
{
    return QEasingCurve(QEasingCurve::Linear);
}

QEasingCurve Motion::easeInOut()
{
    return bezier(0.42, 0.0, 0.58, 1.0);
}

QEasingCurve Motion::easeOut()
{
    return bezier(0.0, 0.0, 0.58, 1.0);
}

QEasingCurve Motion::bezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

} // namespace pelmora
