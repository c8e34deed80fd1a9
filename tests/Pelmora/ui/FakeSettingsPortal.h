#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QPair>

// A settings portal for tests: owns org.freedesktop.portal.Desktop on the connection it is given (its own,
// to the test's private bus) and answers Read/ReadOne from a table. It can play an old portal (no ReadOne)
// or one that never answers.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    enum class Mode { current, withoutReadOne, silent };

    explicit FakeSettingsPortal(QDBusConnection bus, Mode mode = Mode::current);
    ~FakeSettingsPortal() override;

    // Whether the name and object could be registered.
    bool isRegistered() const { return m_registered; }
    void setValue(const QString& group, const QString& key, const QVariant& value);
    // Changes a value and announces it as the portal does.
    void change(const QString& group, const QString& key, const QVariant& value);
    int readCount() const { return m_reads; }

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key);
    QDBusVariant Read(const QString& group, const QString& key);

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusVariant lookUp(const QString& group, const QString& key, bool wrapTwice);

    Mode m_mode;
    QDBusConnection m_bus;
    bool m_registered = false;
    int m_reads = 0;
    QHash<QPair<QString, QString>, QVariant> m_values;
};
