/*
 * Exercises dragging tasks and projects onto a sidebar project row, from the JSON payloads through
 * the choice of drag kind to the delegate that handles the row's drag events. The delegate tests
 * send synthetic Qt events through one rig, which pairs a real state with a plain widget and
 * records the highlight, label and log lines. A drop is accepted inside its event but applied
 * later from the event loop, so a test pumps events before it reads the outcome. State carries
 * over between the steps of a test.
 */
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "window/DragPayloads.h"
#include "window/SidebarDrop.h"
#include "window/TaskProjectDropDelegate.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using Kind = SidebarDrop::Kind;

namespace {

// Spelled out here rather than taken from the payload code, so a changed format name fails the
// tests.
const QString taskType = QStringLiteral("local.pelmora.task");
const QString projectType = QStringLiteral("local.pelmora.project");

} // namespace

TEST(DragPayloads, EncodeCompactUpperCaseJson)
{
    // Parsed from lower case on purpose: the expected bytes below are upper case, so encoding has
    // to normalise the letters. Comparing whole byte arrays also rules out added spaces or extra
    // keys.
    const veltrum::Uuid id = *veltrum::Uuid::parse(QStringLiteral("6f1c2e4a-9b7d-4c3e-8a1f-2d5b7c9e0a13"));
    EXPECT_EQ(TaskDragPayload{id}.encode(), QByteArray(R"({"taskID":"6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"})"));
    EXPECT_EQ(ProjectDragPayload{id}.encode(), QByteArray(R"({"projectID":"6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"})"));
    std::unique_ptr<QMimeData> mime(TaskDragPayload{id}.mimeData());
    EXPECT_EQ(mime->formats(), QStringList{taskType});
}

TEST(DragPayloads, DecodingAcceptsOnlyTheOneKeyWithAPlainUuid)
{
    const veltrum::Uuid id = *veltrum::Uuid::parse(QStringLiteral("6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"));
    // The good rows must all decode to the same id, whatever the letter case or neighbouring keys.
    // The bad ones include spellings of a UUID that a lenient parser would take, such as braces or
    // missing hyphens.
    const struct {
        const char* name;
        QByteArray data;
        bool good;
    } cases[] = {
        {"good", R"({"taskID":"6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"})", true},
        {"lower case", R"({"taskID":"6f1c2e4a-9b7d-4c3e-8a1f-2d5b7c9e0a13"})", true},
        {"extra keys ignored", R"({"other":1,"taskID":"6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"})", true},
        {"braces", R"({"taskID":"{6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13}"})", false},
        {"no hyphens", R"({"taskID":"6F1C2E4A9B7D4C3E8A1F2D5B7C9E0A13"})", false},
        {"missing key", R"({"projectID":"6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"})", false},
        {"wrong type", R"({"taskID":42})", false},
        {"array", R"(["6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13"])", false},
        {"not JSON", "taskID=6F1C2E4A", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        QString error;
        // A failed decode must also fill in the error text, not just return an empty optional.
        const std::optional<TaskDragPayload> payload = TaskDragPayload::decode(c.data, &error);
        EXPECT_EQ(payload.has_value(), c.good) << c.name;
        if (c.good)
            EXPECT_EQ(payload->taskID, id) << c.name;
        else
            EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(SidebarDrop, KindNeedsOneItemWithExactlyOneOfOurFormats)
{
    // Each inner list holds the formats offered by one dragged item. A foreign format beside ours
    // does no harm, but two of ours on one item, or two items of the same kind, give no kind at
    // all.
    const struct {
        const char* name;
        QList<QStringList> items;
        std::optional<Kind> kind;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"text", {{QStringLiteral("text/plain")}}, std::nullopt},
        {"one task", {{taskType}}, Kind::task},
        {"one project", {{QStringLiteral("text/plain"), projectType}}, Kind::project},
        {"both", {{taskType, projectType}}, std::nullopt},
        {"two items", {{taskType}, {taskType}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidebarDrop::kind(c.items), c.kind) << c.name;
}

namespace {

// A sidebar project row over a real state, with the delegate installed and its look recorded.
struct DropRig {
    DropRig()
    {
        veltrum::TodoFile file;
        // The last field is the sort position, so the starting order is Work, Home, Garden.
        file.projects = {veltrum::Project{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0},
                         veltrum::Project{windowId(901), QStringLiteral("Home"), QStringLiteral("#1F8A7A"), 1},
                         veltrum::Project{windowId(902), QStringLiteral("Garden"), QStringLiteral("#4D7C0F"), 2}};
        // The loose task has no project and stays first in the file; later checks read it as
        // tasks[0].
        veltrum::TodoTask inbox = makeTask(1, QStringLiteral("Loose"));
        veltrum::TodoTask work = makeTask(2, QStringLiteral("At work"));
        work.projectId = windowId(900);
        file.tasks = {inbox, work};
        harness.load(file);
        // The height matters: 36 pixels put the middle at 18, the boundary the placement checks
        // rely on.
        row.resize(220, 36);
        delegate = new TaskProjectDropDelegate(
            *harness.state, windowId(900), &row,
            {[this](bool on) { targeted = on; }, [this](const QString& text) { label = text; }});
        // Synthetic events have no running drag behind them, so the rig supplies the source widget
        // itself. A test sets it to null to imitate a drag from another process.
        delegate->setSourceOf([this](const QDropEvent*) { return source; });
        TaskProjectDropDelegate::setSystemLog([this](const QString& line) { logLines.append(line); });
    }
    ~DropRig()
    {
        // The log hook is static and outlives the rig, while the installed lambda captures this
        // rig. Replacing it here keeps a later log call from writing to a destroyed list.
        TaskProjectDropDelegate::setSystemLog([](const QString&) {});
    }

    // Sends enter and then move at the same point, as a real drag would, and returns only the
    // answer to the move.
    bool hover(const QMimeData& mime, int y)
    {
        QDragEnterEvent enter(QPoint(20, y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&row, &enter);
        QDragMoveEvent move(QPoint(20, y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&row, &move);
        return move.isAccepted();
    }
    bool drop(const QMimeData& mime, int y)
    {
        // The hover result is ignored, so the drop event is sent even after a refused hover. That
        // lets a test check that the drop is refused in its own right.
        hover(mime, y);
        QDropEvent event(QPointF(20, y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&row, &event);
        return event.isAccepted();
    }
    QStringList projectOrder() const
    {
        QStringList names;
        for (const veltrum::Project& p : harness.state->sortedProjects())
            names.append(p.name);
        return names;
    }
    AppState& state() { return *harness.state; }

    // Declared before the row, so it is destroyed after it and the state outlives the widget.
    WindowStateHarness harness;
    QWidget row;
    QWidget sourceWidget;
    QObject* source = &sourceWidget;
    TaskProjectDropDelegate* delegate = nullptr;
    bool targeted = false;
    QString label;
    QStringList logLines;
};

// Puts raw bytes under a chosen format, for data the payload encoders would not produce.
std::unique_ptr<QMimeData> mimeOf(const QString& type, const QByteArray& data)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(type, data);
    return mime;
}

} // namespace

TEST(TaskProjectDropDelegate, LabelsAndPlacementFollowThePointer)
{
    DropRig rig;
    std::unique_ptr<QMimeData> task(TaskDragPayload{windowId(1)}.mimeData());
    EXPECT_TRUE(rig.hover(*task, 5));
    EXPECT_TRUE(rig.targeted);
    EXPECT_EQ(rig.label, QStringLiteral("Move here"));

    std::unique_ptr<QMimeData> home(ProjectDragPayload{windowId(901)}.mimeData());
    const struct {
        int y;
        // The rows on either side of the middle pin the boundary: 17 is still before, 18 is
        // already after.
        const char* label;
    } cases[] = {{0, "Place before"}, {17, "Place before"}, {18, "Place after"}, {35, "Place after"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(rig.hover(*home, c.y));
        EXPECT_EQ(rig.label, QString::fromLatin1(c.label)) << c.y;
    }
    QEvent leave(QEvent::DragLeave);
    QApplication::sendEvent(&rig.row, &leave);
    EXPECT_FALSE(rig.targeted);
    EXPECT_FALSE(rig.delegate->hoverKind());

    // Home dropped in the top part of Work goes before it; Garden in the lower part after it.
    EXPECT_TRUE(rig.drop(*home, 17));
    pumpEvents();
    EXPECT_EQ(rig.projectOrder(),
              (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Garden")}));
    std::unique_ptr<QMimeData> garden(ProjectDragPayload{windowId(902)}.mimeData());
    // Garden already follows Work at this point, so placing it after Work leaves the order as it
    // was.
    EXPECT_TRUE(rig.drop(*garden, 18));
    pumpEvents();
    EXPECT_EQ(rig.projectOrder(),
              (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Garden")}));

    // The loose task moves into Work.
    EXPECT_TRUE(rig.drop(*task, 10));
    pumpEvents();
    EXPECT_EQ(rig.state().file().tasks[0].projectId, windowId(900));
    EXPECT_FALSE(rig.state().dropError());
}

TEST(TaskProjectDropDelegate, DropsThatChangeNothingLeaveNoMessage)
{
    DropRig rig;
    // Task 2 already belongs to Work, and the other payload is Work dropped on its own row. Both
    // are accepted, yet neither may alter the order or raise an error.
    std::unique_ptr<QMimeData> ownTask(TaskDragPayload{windowId(2)}.mimeData());
    std::unique_ptr<QMimeData> itself(ProjectDragPayload{windowId(900)}.mimeData());
    EXPECT_TRUE(rig.drop(*ownTask, 10));
    EXPECT_TRUE(rig.drop(*itself, 10));
    pumpEvents();
    EXPECT_FALSE(rig.state().dropError());
    EXPECT_EQ(rig.projectOrder(),
              (QStringList{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Garden")}));
}

TEST(TaskProjectDropDelegate, AChangeBeforeTheQueuedApplyIsReportedAndClearedByTheNextDrop)
{
    DropRig rig;
    // The id is well formed but no task has it, so decoding succeeds and the failure appears only
    // when the move is applied.
    std::unique_ptr<QMimeData> gone(TaskDragPayload{windowId(77)}.mimeData());
    EXPECT_TRUE(rig.drop(*gone, 10)) << "accepted now; the state refuses it when applied";
    EXPECT_FALSE(rig.state().dropError()) << "applied later, not inside the drop event";
    pumpEvents();
    EXPECT_EQ(rig.state().dropError(), QStringLiteral("The task or project changed. Please try dragging again."));

    std::unique_ptr<QMimeData> good(TaskDragPayload{windowId(1)}.mimeData());
    EXPECT_TRUE(rig.drop(*good, 10));
    // Checked before pumping, which shows that the clearing happens in the drop event and not in
    // the queued apply.
    EXPECT_FALSE(rig.state().dropError()) << "a new drop clears the old message first";
    pumpEvents();
    EXPECT_FALSE(rig.state().dropError());

    // Undecodable data: a log line naming the offered types, and the other message.
    auto broken = mimeOf(taskType, "{\"taskID\":\"{6F1C2E4A-9B7D-4C3E-8A1F-2D5B7C9E0A13}\"}");
    // Adds text/plain as a second format, so the log line has two types to name. The kind is still
    // a task, and the braces around the id make the decode fail.
    broken->setText(QStringLiteral("x"));
    EXPECT_TRUE(rig.drop(*broken, 10));
    pumpEvents();
    EXPECT_EQ(rig.state().dropError(), QStringLiteral("Could not complete the move. Please try dragging again."));
    // One line for the whole test: the drop of the missing task set a message but logged nothing.
    ASSERT_EQ(rig.logLines.size(), 1);
    EXPECT_TRUE(rig.logLines[0].startsWith(QStringLiteral("Pelmora drop failed (local.pelmora.task, text/plain): ")))
        << rig.logLines[0].toStdString();
}

TEST(TaskProjectDropDelegate, RefusedDragsShowNothingAndKeepTheMessage)
{
    const struct {
        const char* name;
        std::function<void(DropRig&)> setUp;
        std::function<std::unique_ptr<QMimeData>()> mime;
    } cases[] = {
        {"another process (no source)", [](DropRig& r) { r.source = nullptr; },
         [] { return std::unique_ptr<QMimeData>(TaskDragPayload{windowId(1)}.mimeData()); }},
        {"both formats", [](DropRig&) {},
         [] {
             auto m = std::unique_ptr<QMimeData>(TaskDragPayload{windowId(1)}.mimeData());
             m->setData(projectType, ProjectDragPayload{windowId(901)}.encode());
             return m;
         }},
        {"plain text", [](DropRig&) {}, [] { return mimeOf(QStringLiteral("text/plain"), "Work"); }},
        // A quit that went through keeps the state terminating: nothing may be edited any more.
        {"editing not allowed",
         [](DropRig& r) {
             // The wait ends only when the state is both terminating and closed to edits, so the
             // drag below meets the settled condition.
             r.state().prepareToQuit();
             pumpUntil([&] { return r.state().isTerminating() && !r.state().canEdit(); });
         },
         [] { return std::unique_ptr<QMimeData>(TaskDragPayload{windowId(1)}.mimeData()); }},
    };
    for (const auto& c : cases) {
        DropRig rig;
        // A message left from before must survive, since a refused drop may not clear it as an
        // accepted one does.
        rig.state().setDropError(QStringLiteral("earlier"));
        c.setUp(rig);
        const std::unique_ptr<QMimeData> mime = c.mime();
        EXPECT_FALSE(rig.hover(*mime, 10)) << c.name;
        EXPECT_FALSE(rig.targeted) << c.name;
        EXPECT_FALSE(rig.drop(*mime, 10)) << c.name;
        pumpEvents();
        EXPECT_EQ(rig.state().dropError(), QStringLiteral("earlier")) << c.name;
        EXPECT_EQ(rig.state().file().tasks[0].projectId, std::nullopt) << c.name;
    }
}
