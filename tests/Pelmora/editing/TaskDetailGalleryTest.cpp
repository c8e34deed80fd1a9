// Pictures of the task detail panel for looking at: a task with subtasks, notes and a long title, and the
// same panel with the title in edit mode and the description open, light and dark.

#include "EditingFixture.h"
#include "LanguageScope.h"
#include "TestGallery.h"
#include "editing/TaskDetail.h"
#include "editing/TaskTitleEditor.h"
#include "state/AppState.h"
#include "ui/Appearance.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

class DetailGallery : public EditingFixture {
protected:
    void save(const QString& name)
    {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            Appearance::shared().setWindowOverride(&window, scheme);
            window.setPalette(Theme::palette(scheme));
            pumpEvents();
            EXPECT_FALSE(saveGallery(&window, name + (scheme == ColorScheme::dark ? QStringLiteral("-dark")
                                                                                  : QStringLiteral("-light")))
                             .isEmpty());
        }
        Appearance::shared().setWindowOverride(&window, std::nullopt);
    }

    LanguageScope language;
};

} // namespace

TEST_F(DetailGallery, PanelInViewAndEditMode)
{
    veltrum::TodoTask task = makeTask(1, QStringLiteral("Renew the passport before the summer trip to the coast, "
                                                        "with new photos"));
    task.notes = QStringLiteral("Office opens at 9.\nBring the old passport and <b>two</b> photos.");
    task.priority = veltrum::Priority::high;
    task.subtasks = {{windowId(11), QStringLiteral("Book an appointment"), true},
                     {windowId(12), QStringLiteral("Photos"), false}};
    load({task});
    window.setAutoFillBackground(true);
    window.setFixedSize(380, 640);
    auto* panel = show(new TaskDetail(harness.state.get(), windowId(1)));
    pumpEvents();
    save(QStringLiteral("task-detail"));

    harness.state->setNotesExpanded(true);
    panel->titleEditor()->beginEditing();
    pumpEvents();
    save(QStringLiteral("task-detail-editing"));
}
