/*
 * Keeps a list of object properties with their translation keys and writes them again when the
 * "appLanguage" preference changes.
 */
#include "platform/LanguageNotifier.h"

#include "platform/L10n.h"
#include "platform/Preferences.h"

namespace pelmora {

LanguageNotifier& LanguageNotifier::instance()
{
    // Deliberately never destroyed: widgets may outlive static destruction order at exit.
    static LanguageNotifier* notifier = new LanguageNotifier;
    // Runs on each access, so a replaced preferences object is picked up the next time anyone asks
    // for the notifier.
    notifier->follow(&Preferences::standard());
    return *notifier;
}

void LanguageNotifier::follow(Preferences* preferences)
{
    if (m_preferences == preferences && m_connection)
        return;
    // Otherwise a former preferences object that is still alive would go on triggering
    // translations.
    disconnect(m_connection);
    m_preferences = preferences;
    m_connection = connect(preferences, &Preferences::changed, this, &LanguageNotifier::preferenceChanged);
}

void LanguageNotifier::setStaticText(QObject* target, const QString& key, const char* property)
{
    if (!target)
        return;
    // Connected only for a target's first text, so there is one handler per object. Without the
    // removal, retranslate() would write to a deleted object.
    if (!m_texts.contains(target))
        connect(target, &QObject::destroyed, this, [this](QObject* gone) { m_texts.remove(gone); });
    m_texts[target].insert(QByteArray(property), key);
    target->setProperty(property, L10n::tr(key));
}

void LanguageNotifier::retranslate()
{
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        for (auto p = it.value().cbegin(); p != it.value().cend(); ++p)
            it.key()->setProperty(p.key().constData(), L10n::tr(p.value()));
    }
}

void LanguageNotifier::preferenceChanged(const QString& key)
{
    if (key != QLatin1String("appLanguage"))
        return;
    retranslate();
    emit languageChanged();
}

} // namespace pelmora
