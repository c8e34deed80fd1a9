#pragma once

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <optional>

class QVariantAnimation;
class QPropertyAnimation;

namespace pelmora {

class DesktopSettings;

// Every animation of the interface starts here. The user's wish for less motion (the desktop's
// "enable-animations" off, or PELMORA_REDUCE_MOTION=1; PELMORA_REDUCE_MOTION=0 forces motion on) and the
// duration scale (0 in tests) both make an animation land on its end value at once, inside the call that
// starts it, with its finished() signal. Main thread only.
class Motion : public QObject {
    Q_OBJECT
public:
    static Motion& shared();
    // A helper of its own, for tests; reads the environment override now.
    explicit Motion(QObject* parent = nullptr);

    // Multiplies every duration; 0 makes every animation instant. Process-wide.
    static void setDurationScale(double scale);
    static double durationScale();

    bool reduceMotion() const;
    // Fed from the desktop's setting; the environment override wins over it.
    void setSystemAnimationsEnabled(bool enabled);
    void follow(DesktopSettings* desktop);

    // Whether animations land on their end value at once.
    bool isInstant() const { return reduceMotion() || durationScale() <= 0; }
    // A duration as it will run: scaled, or 0 when instant.
    int effectiveDuration(int durationMs) const;

    // Runs the animation over `durationMs` (scaled), or jumps to its end value now.
    void start(QVariantAnimation* animation, int durationMs,
               QAbstractAnimation::DeletionPolicy policy = QAbstractAnimation::KeepWhenStopped) const;
    // Animates a property from its current value to `end`; the animation deletes itself (later) when it
    // stops, which under instant motion has already happened when this returns.
    QPropertyAnimation* animate(QObject* target, const QByteArray& property, const QVariant& end, int durationMs,
                                const QEasingCurve& curve) const;
    // Ends a running animation at its end value, as if its time had run out.
    static void finishNow(QAbstractAnimation* animation);

    static QEasingCurve linear();
    // The platform's standard curves: cubic Béziers through (0.42, 0) and (0.58, 1), and (0, 0) and (0.58, 1).
    static QEasingCurve easeInOut();
    static QEasingCurve easeOut();
    // A cubic Bézier timing curve from (0, 0) to (1, 1) with two control points.
    static QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2);

signals:
    void reduceMotionChanged(bool reduce);

private:
    static std::optional<bool> environmentOverride();

    std::optional<bool> m_environmentReduce;
    bool m_systemAnimationsEnabled = true;
    QPointer<DesktopSettings> m_desktop;
};

} // namespace pelmora
