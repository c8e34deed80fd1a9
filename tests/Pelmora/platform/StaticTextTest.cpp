/*
 * Checks that texts bound to widget properties follow the language preference while the window
 * stays open. A temporary folder supplies a Japanese table, and temporary preferences become the
 * standard ones. Setting the language there makes the notifier signal, after which the bound texts
 * are looked up again. The standard preferences and the text cache are global, so they are set
 * before any text is bound and put back at the end.
 */
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/Preferences.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

using namespace pelmora;

TEST(StaticText, ChangingTheLanguageRetranslatesOpenWidgets)
{
    test::TempDir home;
    test::TempDir resources;
    test::ScopedEnv env("PELMORA_RESOURCES", resources.path().toUtf8());
    resources.write(QStringLiteral("ja.lproj/Localizable.strings"),
                    "\"Today\" = \"\xE4\xBB\x8A\xE6\x97\xA5\";\n"
                    "\"Add task\" = \"\xE3\x82\xBF\xE3\x82\xB9\xE3\x82\xAF\xE3\x82\x92\xE8\xBF\xBD\xE5\x8A\xA0\";\n"
                    "\"Search\" = \"\xE6\xA4\x9C\xE7\xB4\xA2\";\n");
    Preferences preferences(home.file(QStringLiteral("preferences.json")));
    Preferences::setStandard(&preferences);
    // Texts cached by an earlier test must not answer in place of the table just written.
    L10n::resetCache();

    {
        // The inner block ends the window's life before the last language change, which then runs
        // with every widget here gone.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* title = new QLabel(&window);
        title->setObjectName(QStringLiteral("title"));
        auto* add = new QPushButton(&window);
        auto* search = new QLineEdit(&window);
        layout->addWidget(title);
        layout->addWidget(add);
        layout->addWidget(search);
        QAction action(&window);
        L10n::setStaticText(title, QStringLiteral("Today"));
        L10n::setStaticText(add, QStringLiteral("Add task"));
        // One widget can carry several bindings, one for each property: the button's label and its
        // tooltip have different keys.
        L10n::setStaticText(add, QStringLiteral("Today"), "toolTip");
        L10n::setStaticText(search, QStringLiteral("Search"), "placeholderText");
        L10n::setStaticText(&action, QStringLiteral("Add task"));
        // A key that no table holds is shown as it stands, so this title stays the same in
        // Japanese.
        L10n::setStaticText(&window, QStringLiteral("Not in any table"), "windowTitle");
        window.show();

        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Today"));
        EXPECT_EQ(add->text(), QStringLiteral("Add task"));

        QSignalSpy changed(&L10n::notifier(), &LanguageNotifier::languageChanged);
        // The count and the texts are checked without running the event loop, so both the signal
        // and the retranslation must happen inside this call.
        preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("ja"));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(title->text(), QStringLiteral("\u4ECA\u65E5"));
        EXPECT_EQ(add->text(), QStringLiteral("\u30BF\u30B9\u30AF\u3092\u8FFD\u52A0"));
        EXPECT_EQ(add->toolTip(), QStringLiteral("\u4ECA\u65E5"));
        EXPECT_EQ(search->placeholderText(), QStringLiteral("\u691C\u7D22"));
        EXPECT_EQ(action.text(), QStringLiteral("\u30BF\u30B9\u30AF\u3092\u8FFD\u52A0"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Not in any table"));

        // Another preference changes nothing; removing the language goes back to English.
        preferences.setString(QStringLiteral("appAppearance"), QStringLiteral("dark"));
        EXPECT_EQ(changed.count(), 1);
        preferences.remove(QStringLiteral("appLanguage"));
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(title->text(), QStringLiteral("Today"));

        // A widget that is gone is not touched again.
        delete title;
        preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("ja"));
        EXPECT_EQ(add->text(), QStringLiteral("\u30BF\u30B9\u30AF\u3092\u8FFD\u52A0"));
    }
    // Nor are widgets of a closed window.
    preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("en"));

    // The standard pointer refers to a local object, so it is cleared before that object is
    // destroyed.
    Preferences::setStandard(nullptr);
    L10n::resetCache();
}
