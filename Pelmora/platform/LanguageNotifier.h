#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace pelmora {

class Preferences;

// Tells open windows that the interface language changed, and re-translates the static texts set through
// L10n::setStaticText in one pass. Lives on the main thread; reached through L10n::notifier().
class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    static LanguageNotifier& instance();

    void setStaticText(QObject* target, const QString& key, const char* property);
    // Applies the current translation to every static text.
    void retranslate();

    // Follows the standard preferences, also after tests replaced them.
    void follow(Preferences* preferences);

signals:
    // "appLanguage" changed (static texts are already re-translated when this arrives).
    void languageChanged();

private:
    LanguageNotifier() = default;
    void preferenceChanged(const QString& key);

    // target -> property -> key
    QHash<QObject*, QHash<QByteArray, QString>> m_texts;
    QPointer<Preferences> m_preferences;
    QMetaObject::Connection m_connection;
};

} // namespace pelmora
