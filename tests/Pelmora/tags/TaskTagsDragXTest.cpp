// A tag chip dragged for real: a real X server and window manager, the pointer moved by xdotool in steps,
// so the drag is the one Qt starts and drops itself.

#include "tags/TaskTags.h"

#include "TagStateFixture.h"

#include <QAbstractButton>
#include <QProcess>
#include <QVBoxLayout>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Tag;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::Uuid;

namespace {

class TaskTagsDragOnX : public TagStateFixture {};

TEST_F(TaskTagsDragOnX, ARealDragReordersTheTask)
{
    QList<Tag> tags;
    QList<TaskTag> carried;
    for (int i = 0; i < 4; ++i) {
        tags.append(makeTag(QStringLiteral("T%1").arg(i), QStringLiteral("#2F5BBF"), i, {QStringLiteral("v")}));
        carried.append(TaskTag{tags[i].id, tags[i].values[0].id});
    }
    const veltrum::TodoTask task = makeTask(QStringLiteral("Plan"), carried);
    TodoFile file;
    file.tags = tags;
    file.tasks = {task};
    open(file);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* view = new TaskTags(state.get());
    column->addWidget(view);
    column->addStretch(1);
    window.resize(420, 160);
    view->setTask(task);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pump();

    auto order = [&] {
        QList<Uuid> ids;
        for (const TaskTag& entry : state->file().tasks[0].tags)
            ids.append(entry.tagId);
        return ids;
    };
    const QPoint from = view->chip(tags[0].id)->mapTo(&window, view->chip(tags[0].id)->rect().center());
    const QRect target = view->chip(tags[2].id)->geometry();
    const QPoint to = view->chip(tags[2].id)->mapTo(&window, QPoint(target.width() / 2, target.height() / 2));

    // Press on A, move in steps (Qt starts the drag once the pointer has gone far enough), release on C.
    QStringList script = {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                          QString::number(from.x()),   QString::number(from.y()),  QStringLiteral("mousedown"),
                          QStringLiteral("1")};
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        script += {QStringLiteral("sleep"),    QStringLiteral("0.15"),          QStringLiteral("mousemove"),
                   QStringLiteral("--window"), QString::number(window.winId()), QString::number(at.x()),
                   QString::number(at.y())};
    }
    script += {QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mouseup"), QStringLiteral("1")};
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), script);
    ASSERT_TRUE(xdotool.waitForStarted(30'000));

    const QList<Uuid> expected = {tags[1].id, tags[0].id, tags[2].id, tags[3].id};
    const bool moved = QTest::qWaitFor([&] { return order() == expected; }, 30'000);
    if (!moved) {
        // Never leave a drag hanging over the display other tests use.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    }
    xdotool.waitForFinished(30'000);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(view->dropTarget().has_value()) << "the marker goes with the drop";
}

} // namespace
