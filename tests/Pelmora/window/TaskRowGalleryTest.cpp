// Pictures of task rows in their states and of the header of each list, light and dark, for looking at.
// Written to the gallery folder (see TestGallery.h).

#include "TestGallery.h"
#include "WindowFixtures.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "window/TaskListHeader.h"
#include "window/TaskRow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

// Parent of the sample widgets and the widget that gets saved. Its fill is resolved against itself
// at paint time, so an appearance override set on this one widget changes the background without
// rebuilding anything.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::window().resolve(this));
    }
};

// Sends the enter event straight to the widget, so the hovered look does not depend on where the
// real pointer is. The point is the widget's centre, for example x = 330 in a row 660 wide.
// sendEvent delivers before it returns, which is why the event can live on the stack.
void hover(QWidget* widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(inside, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event);
}

// Fills the model's input from one sample. The input holds pointers to the caller's lists, not
// copies, so both lists have to stay alive at least until make returns.
TaskListHeaderModel headerModel(const ListSelection& list, const QList<TodoTask>& shown, qsizetype base,
                                qsizetype filterCount, const QList<veltrum::Tag>& tags)
{
    TaskListHeaderModel::Input input;
    input.list = list;
    input.tasks = &shown;
    input.baseTaskCount = base;
    input.filterCount = filterCount;
    input.tags = &tags;
    // A fixed moment, with a UTC calendar below, keeps the pictures the same whatever day or time
    // zone the test runs in.
    input.today = at(2025, 3, 5, 10);
    input.calendar = veltrum::Calendar::utc();
    return TaskListHeaderModel::make(input);
}

} // namespace

// Builds seven samples, stacks one row for each, then saves the same widget once per colour
// scheme. The rows are bound only once, so the second picture also relies on them repainting in
// the new colours.
TEST(TaskRowGallery, RowsInEveryState)
{
    Theme::install();
    const veltrum::Project work{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0};
    const veltrum::Project home{windowId(901), QStringLiteral("Home renovation and garden"), QStringLiteral("#1F8A7A"),
                                1};
    // Each tag needs at least one value, because the helper below takes values[0] of every tag it
    // uses.
    QList<veltrum::Tag> tags = {
        makeTag(1, QStringLiteral("Priority"), {QStringLiteral("P1"), QStringLiteral("P2")}, QStringLiteral("#C2410C")),
        makeTag(2, QStringLiteral("Area"), {QStringLiteral("Home"), QStringLiteral("Office")},
                QStringLiteral("#2F5BBF")),
        makeTag(3, QStringLiteral("Energy"), {QStringLiteral("Low")}, QStringLiteral("#4D7C0F")),
        makeTag(4, QStringLiteral("Context"), {QStringLiteral("Phone calls")}, QStringLiteral("#B4307A")),
        makeTag(5, QStringLiteral("Size"), {QStringLiteral("Quick")}, QStringLiteral("#6B7280")),
    };
    // Gives a task the first count tags, each with its first value: a count of 2 yields P1 and
    // Home. The count must not exceed the five tags above. The task is taken by value, so the
    // caller's own object stays unchanged.
    const auto tagged = [&](TodoTask t, int count) {
        for (int i = 0; i < count; ++i)
            t.tags.append(veltrum::TaskTag{tags[i].id, tags[i].values[0].id});
        return t;
    };

    // One row to draw. The defaults mean that a sample naming only task and project is neither
    // selected nor hovered.
    struct Sample {
        TodoTask task;
        std::optional<veltrum::Project> project;
        bool selected = false;
        bool hovered = false;
    };
    QList<Sample> samples;
    {
        TodoTask t = makeTask(1, QStringLiteral("Buy oat milk"));
        samples.append({t, std::nullopt});
    }
    {
        TodoTask t = makeTask(2, QStringLiteral("Send the quarterly report"));
        t.priority = veltrum::Priority::high;
        // Five hours after the context's moment, so this reminder is still ahead, while the due
        // time of 09:30 is half an hour past.
        t.remindAt = at(2025, 3, 5, 15);
        t.projectId = work.id;
        t.due = QStringLiteral("2025-03-05");
        t.dueTime = QStringLiteral("09:30");
        samples.append({t, work});
    }
    {
        TodoTask t = makeTask(3, QStringLiteral("Renew the passport"));
        // Two days before the context's day, so the open task is late. One of its three subtasks
        // is done, which gives a count of 1/3.
        t.due = QStringLiteral("2025-03-03");
        for (int i = 0; i < 3; ++i)
            t.subtasks.append(veltrum::Subtask{windowId(60 + i), QStringLiteral("s"), i == 0});
        samples.append({t, std::nullopt, false, true});
    }
    {
        TodoTask t = makeTask(4, QStringLiteral("Book the dentist"));
        // Done together with high priority, an old reminder and a past due day, to show how being
        // done tones down marks that an open task would carry.
        t.done = true;
        t.priority = veltrum::Priority::high;
        t.remindAt = at(2025, 3, 1, 9);
        t.due = QStringLiteral("2025-02-26");
        for (int i = 0; i < 2; ++i)
            t.subtasks.append(veltrum::Subtask{windowId(70 + i), QStringLiteral("s"), true});
        samples.append({t, work});
    }
    {
        // All five tags beside the longer project name make the right side of the row compete for
        // room.
        TodoTask t = tagged(makeTask(5, QStringLiteral("Plan the garden")), 5);
        t.projectId = home.id;
        t.due = QStringLiteral("2025-03-06");
        samples.append({t, home, true});
    }
    {
        TodoTask t =
            tagged(makeTask(6, QStringLiteral("A very long title that goes on and on about everything that needs doing "
                                              "before the weekend, including the shopping and the laundry")),
                   2);
        // A day in the next year, so the due label has to carry the year as well, next to a title
        // far too long for the row.
        t.due = QStringLiteral("2026-01-12");
        t.dueTime = QStringLiteral("18:00");
        samples.append({t, std::nullopt, true, true});
    }
    {
        // A title of spaces only, which the row shows as "Untitled".
        TodoTask t = makeTask(7, QStringLiteral("   "));
        samples.append({t, std::nullopt});
    }

    Backdrop gallery;
    // The rows start at y = 20 and each takes its height plus a gap of 2; the remaining 40 is
    // space below the last one. The width of 720 is a row of 660 with 30 on either side.
    gallery.resize(720, 40 + int(samples.size()) * (TaskRow::standardHeight() + 2) + 20);
    TaskRowContext context;
    context.tags = tags;
    context.selection = ListSelection::today();
    context.today = at(2025, 3, 5, 10);
    context.calendar = veltrum::Calendar::utc();
    QList<TaskRow*> rows;
    int y = 20;
    for (const Sample& sample : samples) {
        // The gallery owns the row as its Qt parent and deletes it, so the list of rows holds
        // plain pointers.
        auto* row = new TaskRow(&gallery);
        row->setGeometry(30, y, 660, TaskRow::standardHeight());
        row->setTask(sample.task, sample.project, sample.selected, context);
        rows.append(row);
        y += TaskRow::standardHeight() + 2;
    }
    // Children made before this call appear with their parent; a row added later would need its
    // own show().
    gallery.show();
    for (int i = 0; i < samples.size(); ++i) {
        if (samples[i].hovered)
            hover(rows[i]);
    }

    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&gallery, scheme);
        const QString name =
            scheme == ColorScheme::dark ? QStringLiteral("task-rows-dark") : QStringLiteral("task-rows-light");
        const QString path = test::saveGallery(&gallery, name);
        // An empty path means nothing was saved, so the test stops before it looks at the file.
        ASSERT_FALSE(path.isEmpty());
        // A file that is missing has size 0 and fails here too; the limit also catches a picture
        // with next to nothing drawn in it.
        EXPECT_GT(QFileInfo(path).size(), 10000);
    }
    // Appearance is shared across the process, so the override is taken away while the gallery it
    // refers to still exists.
    Appearance::shared().setWindowOverride(&gallery, std::nullopt);
}

TEST(TaskRowGallery, HeaderOfEachList)
{
    Theme::install();
    QList<TodoTask> shown;
    for (int i = 0; i < 40; ++i) {
        TodoTask t = makeTask(i + 1, QStringLiteral("t"));
        // The first 23 of 40 tasks are done, which leaves 17 open for the header's figures.
        t.done = i < 23;
        shown.append(t);
    }
    const QList<veltrum::Tag> tags = {makeTag(1, QStringLiteral("Area"), {QStringLiteral("Home")})};
    struct Sample {
        QString title;
        ListSelection list;
        qsizetype base;
        qsizetype filter;
        int paneWidth;
    };
    // Inbox is the one sample with filters: two of them, with 40 tasks shown out of 96. The others
    // show their whole base of 40. The last two use narrower panes, one of them with a long title.
    const QList<Sample> samples = {
        {QStringLiteral("Today"), ListSelection::today(), 40, 0, 720},
        {QStringLiteral("Upcoming"), ListSelection::upcoming(), 40, 0, 720},
        {QStringLiteral("Inbox"), ListSelection::inbox(), 96, 2, 720},
        {QStringLiteral("Completed"), ListSelection::completed(), 40, 0, 720},
        {QStringLiteral("Home renovation and the garden behind the house"), ListSelection::project(windowId(900)), 40,
         0, 520},
        {QStringLiteral("Narrow"), ListSelection::today(), 40, 0, 480},
    };
    Backdrop gallery;
    QList<TaskListHeader*> headers;
    int y = 20;
    for (const Sample& sample : samples) {
        auto* header = new TaskListHeader(&gallery);
        header->setPaneWidth(sample.paneWidth);
        header->setContent(sample.title, headerModel(sample.list, shown, sample.base, sample.filter, tags));
        const int width = sample.paneWidth - 60;
        // Asked only after pane width and content are set, so the height belongs to what this
        // header shows. The header gets the pane less 30 on each side, for example 420 in a pane
        // of 480.
        const int height = header->heightForWidth(width);
        header->setGeometry(30, y, width, height);
        y += height + 24;
    }
    // The total height is known only once every header has been measured, so the gallery gets its
    // size after the loop.
    gallery.resize(780, y);
    gallery.show();
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&gallery, scheme);
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("task-list-headers-dark")
                                                         : QStringLiteral("task-list-headers-light");
        ASSERT_FALSE(test::saveGallery(&gallery, name).isEmpty());
    }
    Appearance::shared().setWindowOverride(&gallery, std::nullopt);
}
