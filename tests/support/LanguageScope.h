#pragma once

#include "TestEnvironment.h"
#include "platform/AppLanguage.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/Preferences.h"

namespace pelmora::test {

// The application's language for one test, in preferences of its own; the standard preferences and the
// language notifier are given back at the end.
class LanguageScope {
public:
    explicit LanguageScope(AppLanguage language = AppLanguage::english)
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
        Preferences::setStandard(&m_preferences);
        L10n::notifier().follow(&m_preferences);
        set(language);
    }
    ~LanguageScope()
    {
        Preferences::setStandard(nullptr);
        L10n::notifier().follow(&Preferences::standard());
    }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

    void set(AppLanguage language)
    {
        m_preferences.setString(QStringLiteral("appLanguage"), AppLanguageRaw::rawValue(language));
    }

private:
    TempDir m_home;
    Preferences m_preferences;
};

} // namespace pelmora::test
