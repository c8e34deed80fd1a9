// Pictures of the quick-add form as a real window on the test run's X server, in light and dark: the
// placeholder's line parsed, the form that needs attention after an add, and a Chinese line in the Chinese
// interface. A tool for looking (written to the gallery folder), not a check of pixels.

#include "QuickAddHarness.h"
#include "TestGallery.h"

#include "platform/PreferenceKeys.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

veltrum::TodoFile galleryQuickAddFile()
{
    veltrum::TodoFile file = veltrum::TodoFile::starter();
    file.projects.append(veltrum::Project{veltrum::Uuid::generate(), QString::fromUtf16(u"家庭"),
                                          veltrum::Project::palette().at(4), 3});
    return file;
}

struct GalleryForm {
    explicit GalleryForm(ColorScheme scheme) : scheme(scheme)
    {
        // Stock widgets take the theme's palette, as in the program.
        Theme::install();
        Appearance::shared().setApplicationOverride(scheme);
        h.writeFile(galleryQuickAddFile());
        h.load();
        ShortcutBinding binding;
        binding.keyCode = 49;
        binding.modifiers = ShortcutBinding::controlFlag | ShortcutBinding::optionFlag;
        binding.key = QStringLiteral("Space");
        EXPECT_TRUE(h.state->setShortcut(binding, ShortcutAction::quickAdd));
        form = h.open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    ~GalleryForm() { Appearance::shared().setApplicationOverride(std::nullopt); }

    void save(const QString& name)
    {
        QTest::qWait(50);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_FALSE(saveGallery(form.get(), QStringLiteral("quick-add-") + name + suffix).isEmpty()) << name.toStdString();
    }

    ColorScheme scheme;
    QuickAddHarness h;
    std::unique_ptr<QuickAdd> form;
};

} // namespace

TEST(QuickAddGallery, ParsedLineNeedsAttentionAndChinese)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        {
            GalleryForm g(scheme);
            g.save(QStringLiteral("empty"));
            QuickAddHarness::type(*g.form, QStringLiteral("dentist tomorrow 9am #Personal !high"));
            g.save(QStringLiteral("parsed"));
            g.form->field()->clear();
            QuickAddHarness::type(*g.form, QStringLiteral("water the plants friday #Garden !urgent"));
            g.save(QStringLiteral("warning"));
        }
        {
            GalleryForm g(scheme);
            g.h.reminders->setAuthorization(ReminderAuthorization::denied);
            g.h.reminders->setMessage(
                QStringLiteral("Notifications are off. Enable Pelmora in System Settings \u2192 Notifications."));
            QuickAddHarness::type(*g.form, QStringLiteral("dentist tomorrow 9am #Personal !high"));
            g.form->submit();
            EXPECT_TRUE(g.h.settle(*g.form));
            g.save(QStringLiteral("needs-attention"));
        }
        {
            GalleryForm g(scheme);
            g.h.preferences->write(PreferenceKeys::appLanguage, QStringLiteral("zh-Hans"));
            // Typed as an input method commits it: in one piece (QTest types ASCII only).
            g.form->field()->insert(QString::fromUtf16(u"明天 15:30 给妈妈打电话 #家庭 !高"));
            g.save(QStringLiteral("chinese"));
            g.h.preferences->write(PreferenceKeys::appLanguage, QStringLiteral("en"));
        }
    }
}
