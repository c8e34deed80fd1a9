#include "editing/TaskReminderEditor.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "editing/ScheduleField.h"
#include "editing/ScheduleTimeField.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "window/StyledButton.h"

#include <QApplication>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTimeEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::TodoTask;

namespace {

// Holds every reminder call until the test opens it with the answer.
class Gate : public QObject {
    Q_OBJECT
public:
    struct Call {
        veltrum::Uuid id;
        std::optional<Instant> instant;
    };
    QList<Call> calls;
    int retries = 0;
signals:
    void opened(bool stored);
};

QCoro::Task<bool> waitForGate(QPointer<Gate> gate, QPointer<AppState> state, veltrum::Uuid id,
                              std::optional<Instant> instant)
{
    const bool stored = co_await qCoro(gate.data(), &Gate::opened);
    if (stored && state != nullptr)
        state->edit(id, [instant](TodoTask& task) { task.remindAt = instant; });
    co_return stored;
}

QCoro::Task<void> waitForRetry(QPointer<Gate> gate)
{
    co_await qCoro(gate.data(), &Gate::opened);
}

// The harness's clock reads Wednesday 5 March 2025, 10:00 UTC.
class ReminderTest : public EditingFixture {
protected:
    void SetUp() override
    {
        TaskReminderEditor::setActionsFactory([this](AppState& state) {
            ReminderActions actions;
            actions.setReminder = [this, &state](veltrum::Uuid id, std::optional<Instant> instant) {
                gate.calls.append({id, instant});
                return waitForGate(&gate, &state, id, instant);
            };
            actions.retry = [this] {
                ++gate.retries;
                return waitForRetry(&gate);
            };
            return actions;
        });
    }
    void TearDown() override { TaskReminderEditor::setActionsFactory({}); }

    void open(TodoTask task)
    {
        load({task, makeTask(2, QStringLiteral("Other"))});
        panel = show(new TaskDetail(harness.state.get(), task.id));
        editor = panel->reminder();
        field = find<ScheduleFieldButton>("reminder-field");
    }
    void openPopover()
    {
        click(field);
        ASSERT_TRUE(editor->isPicking());
    }
    template <typename T> T* inPopover(const char* name) const
    {
        T* found = editor->popover()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void release(bool stored)
    {
        emit gate.opened(stored);
        pumpEvents();
    }
    QString condition() const
    {
        auto* label = window.findChild<QLabel*>(QStringLiteral("reminder-condition"));
        return label->isVisible() ? label->text() : QString();
    }

    LanguageScope language;
    Gate gate;
    TaskDetail* panel = nullptr;
    TaskReminderEditor* editor = nullptr;
    ScheduleFieldButton* field = nullptr;
};

TodoTask dueAt(int id, const char* day, const char* time, std::optional<Instant> remind = std::nullopt)
{
    TodoTask task = makeTask(id, QStringLiteral("Dentist"));
    task.due = QString::fromLatin1(day);
    task.dueTime = QString::fromLatin1(time);
    task.remindAt = remind;
    return task;
}

} // namespace

TEST_F(ReminderTest, ASubmissionDisablesEverythingUntilTheStateAnswers)
{
    open(dueAt(1, "2025-03-05", "12:00"));
    EXPECT_EQ(field->value(), QStringLiteral("None"));
    openPopover();
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 12)) << "the future due time";
    auto* atDue = inPopover<StyledButton>("at-due-time");
    EXPECT_TRUE(atDue->look().fill.isValid());
    auto* set = inPopover<StyledButton>("set-reminder");
    click(set);
    click(set);
    ASSERT_EQ(gate.calls.size(), 1) << "a second press while one runs stores nothing";
    EXPECT_EQ(gate.calls[0].instant, at(2025, 3, 5, 12));
    EXPECT_TRUE(editor->isSubmitting());
    EXPECT_EQ(set->text(), QStringLiteral("Setting…"));
    EXPECT_FALSE(set->isEnabled());
    EXPECT_FALSE(inPopover<StyledButton>("cancel-reminder")->isEnabled());
    EXPECT_FALSE(atDue->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(find<QWidget>("reminder-updating")->isVisible());

    release(false);
    EXPECT_FALSE(editor->isSubmitting());
    EXPECT_TRUE(editor->isPicking()) << "a refused submission keeps the popover";
    click(inPopover<StyledButton>("set-reminder"));
    release(true);
    EXPECT_FALSE(editor->isPicking());
    EXPECT_EQ(stored(1).remindAt, at(2025, 3, 5, 12));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    EXPECT_EQ(field->value(), QStringLiteral("Mar 5, 2025, 12:00\u202fPM"));
}

TEST_F(ReminderTest, APastDraftIsRefusedWithAMessageThatOutlivesCancel)
{
    open(dueAt(1, "2025-03-05", "09:00"));
    openPopover();
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 11)) << "an hour ahead: the due time has passed";
    EXPECT_EQ(editor->popover()->findChild<QWidget*>(QStringLiteral("at-due-time")), nullptr);
    auto* edit = inPopover<ScheduleTimeField>("reminder-time")->timeEdit();
    edit->setFocus(Qt::TabFocusReason);
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
    auto* set = inPopover<StyledButton>("set-reminder");
    EXPECT_FALSE(set->isEnabled());
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(set->graphicsEffect())->opacity(), 0.45);
    EXPECT_TRUE(inPopover<QLabel>("reminder-future-warning")->isVisible());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(gate.calls.isEmpty()) << "Return in the time field fires no Set reminder as well";
    EXPECT_EQ(editor->validationMessage(), QStringLiteral("Choose a future date and time."));
    EXPECT_TRUE(edit->hasFocus()) << "the field keeps the focus";
    EXPECT_TRUE(editor->isPicking());

    click(inPopover<StyledButton>("cancel-reminder"));
    EXPECT_FALSE(editor->isPicking());
    auto* message = find<QLabel>("reminder-validation");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("Choose a future date and time."));
    openPopover();
    EXPECT_EQ(editor->validationMessage(), std::nullopt) << "reopening clears it";
}

TEST_F(ReminderTest, CompletedTasksOnlyRemove)
{
    TodoTask without = makeTask(1, QStringLiteral("Done, no reminder"));
    without.done = true;
    TodoTask with = makeTask(3, QStringLiteral("Done, past reminder"));
    with.done = true;
    with.remindAt = at(2025, 3, 1, 8);
    load({without, with});
    panel = show(new TaskDetail(harness.state.get(), windowId(1)));
    field = find<ScheduleFieldButton>("reminder-field");
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(condition(), QStringLiteral("Reopen this task to add a reminder."));
    delete panel;

    panel = show(new TaskDetail(harness.state.get(), windowId(3)));
    editor = panel->reminder();
    field = find<ScheduleFieldButton>("reminder-field");
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(condition(), QStringLiteral("Reminder inactive while this task is completed."));
    openPopover();
    EXPECT_EQ(editor->popover()->findChild<QWidget*>(QStringLiteral("set-reminder")), nullptr);
    EXPECT_EQ(editor->popover()->findChild<QWidget*>(QStringLiteral("reminder-time")), nullptr);
    click(inPopover<StyledButton>("remove-reminder"));
    ASSERT_EQ(gate.calls.size(), 1);
    EXPECT_EQ(gate.calls[0].instant, std::nullopt);
    release(true);
    EXPECT_EQ(stored(3).remindAt, std::nullopt);
    EXPECT_FALSE(editor->isPicking());
}

TEST_F(ReminderTest, APastReminderSaysSoAndCompletingClosesThePopover)
{
    open(dueAt(1, "2025-03-05", "15:00", at(2025, 3, 4, 8)));
    EXPECT_EQ(condition(), QStringLiteral("Reminder time has passed."));
    openPopover();
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 15)) << "not the past reminder";
    harness.state->edit(windowId(1), [](TodoTask& t) { t.done = true; });
    pumpEvents();
    EXPECT_FALSE(editor->isPicking());
}

TEST_F(ReminderTest, ThePanelMayGoWhileTheStateWaits)
{
    open(dueAt(1, "2025-03-05", "12:00"));
    openPopover();
    click(inPopover<StyledButton>("set-reminder"));
    ASSERT_EQ(gate.calls.size(), 1);
    delete panel;
    release(true);
    EXPECT_EQ(stored(1).remindAt, at(2025, 3, 5, 12)) << "the state's operation completes";
}

#include "TaskReminderEditorTest.moc"
