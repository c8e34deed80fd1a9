// Pictures of the task detail panel for looking at: a task with subtasks, notes and a long title, and the
// same panel with the title in edit mode and the description open, light and dark.

#include "EditingFixture.h"
#include "LanguageScope.h"
#include "TestGallery.h"
#include "editing/TaskDetail.h"
#include "editing/TaskReminderEditor.h"
#include "editing/TaskSchedule.h"
#include "editing/TaskTitleEditor.h"
#include "state/AppState.h"
#include "ui/Appearance.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The fixture supplies the window, the state harness and the helpers; this class adds the picture
// helper and a language scope that lasts as long as the test.
class DetailGallery : public EditingFixture {
protected:
    // Takes two pictures of the whole window, so "taskDetail" gives "taskDetail-light" and
    // "taskDetail-dark". An empty result from saveGallery() fails the test.
    void save(const QString& name)
    {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // Override and palette change together, and the events run before the picture is
            // taken, so that it doesn't catch widgets still drawn in the previous scheme.
            Appearance::shared().setWindowOverride(&window, scheme);
            window.setPalette(Theme::palette(scheme));
            pumpEvents();
            EXPECT_FALSE(saveGallery(&window, name + (scheme == ColorScheme::dark ? QStringLiteral("-dark")
                                                                                  : QStringLiteral("-light")))
                             .isEmpty());
        }
        // The override sits in the shared Appearance object, so it is taken back here. The
        // window's palette stays at the last scheme of the loop, dark.
        Appearance::shared().setWindowOverride(&window, std::nullopt);
    }

    LanguageScope language;
};

} // namespace

TEST_F(DetailGallery, PanelInViewAndEditMode)
{
    veltrum::TodoTask task = makeTask(1, QStringLiteral("Renew the passport before the summer trip to the coast, "
                                                        "with new photos"));
    // A line break and literal tags in the text let the pictures show how both are drawn.
    task.notes = QStringLiteral("Office opens at 9.\nBring the old passport and <b>two</b> photos.");
    task.priority = veltrum::Priority::high;
    task.due = QStringLiteral("2025-03-06");
    task.dueTime = QStringLiteral("14:30");
    task.remindAt = at(2025, 3, 6, 14);
    task.subtasks = {{windowId(11), QStringLiteral("Book an appointment"), true},
                     {windowId(12), QStringLiteral("Photos"), false}};
    load({task});
    window.setAutoFillBackground(true);
    // A fixed size keeps the light and dark pictures the same size for comparison.
    window.setFixedSize(380, 860);
    auto* panel = show(new TaskDetail(harness.state.get(), windowId(1)));
    pumpEvents();
    save(QStringLiteral("taskDetail"));

    // Both popovers, in the window's appearance.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&window, scheme);
        window.setPalette(Theme::palette(scheme));
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        // Each popover is saved as a widget of its own and closed before the next one opens, so
        // only one is up at a time.
        panel->schedule()->openPopover();
        pumpEvents();
        EXPECT_FALSE(saveGallery(panel->schedule()->popover(), QStringLiteral("due-date-popover") + suffix).isEmpty());
        panel->schedule()->closePopover();
        panel->reminder()->openPopover();
        pumpEvents();
        EXPECT_FALSE(saveGallery(panel->reminder()->popover(), QStringLiteral("reminder-popover") + suffix).isEmpty());
        panel->reminder()->closePopover();
        // Lets the closing finish before the next pass changes the scheme.
        pumpEvents();
    }
    Appearance::shared().setWindowOverride(&window, std::nullopt);

    // The open description is a flag in the state, not in the panel, so the events must run before
    // the picture shows it.
    harness.state->setNotesExpanded(true);
    panel->titleEditor()->beginEditing();
    pumpEvents();
    save(QStringLiteral("task-detail-editing"));
}
