#pragma once

#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "editing/ScheduleButtonStyle.h"
#include "model/TodoFile.h"
#include "ui/Theme.h"
#include "ui/StyledButton.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelmora::test {

// A real state loaded from `tasks` and an active 420 px window to put an editor in.
class EditingFixture : public ::testing::Test {
protected:
    AppState& load(const QList<veltrum::TodoTask>& tasks)
    {
        Theme::install();
        veltrum::TodoFile file;
        file.tasks = tasks;
        return harness.load(file);
    }

    // Puts a fresh state on the same folder, clock and preferences, in `calendar`'s zone and with `reminders`
    // as its scheduler (none: the program's fixture runs); call it before load().
    void useState(veltrum::Calendar calendar, std::shared_ptr<FakeReminderScheduler> reminders = nullptr)
    {
        harness.calendar = std::move(calendar);
        harness.reminders = std::move(reminders);
        harness.build();
    }

    // Shows `widget` alone in the window, which becomes active.
    template <typename W> W* show(W* widget)
    {
        auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
        if (layout == nullptr) {
            layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        widget->setParent(&window);
        layout->addWidget(widget);
        widget->show();
        window.resize(420, 720);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return widget;
    }

    template <typename T> T* find(const char* name) const
    {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    const veltrum::TodoTask& stored(int id) const
    {
        for (const veltrum::TodoTask& task : harness.state->file().tasks)
            if (task.id == windowId(id))
                return task;
        throw std::runtime_error("no such task");
    }

    bool savePending() const { return !harness.state->pendingSaveState().isIdle(); }

    // A schedule choice (preset, "At due time") drawn in its selected look.
    static bool looksSelected(const StyledButton* button)
    {
        const auto* style = dynamic_cast<const ScheduleButtonStyle*>(&button->buttonStyle());
        return style != nullptr && style->selected();
    }

    static void click(QWidget* widget, QPoint at = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    WindowStateHarness harness;
    QWidget window;
};

} // namespace pelmora::test
