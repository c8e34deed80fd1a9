/*
 * Drives a real quick-add form over the harness's app state and checks both what it shows and what
 * it leaves in the task data. Most tests build an OpenForm, type a line, press Return or click a
 * button, settle, and then read the widgets back through FormView. Outcomes are read from the
 * harness: its counters for closes, notices and opened settings, the loaded tasks and the pending
 * save state. A close is only counted, so a form can still be read and used after it has asked to
 * be closed.
 */
#include "QuickAddHarness.h"
#include "QtPrinters.h"

#include "model/QuickParser.h"
#include "quickadd/QuickChip.h"
#include "ui/StyledButton.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Project;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

const QString notificationsOff =
    QStringLiteral("Notifications are off. Enable Pelmora in System Settings \u2192 Notifications.");

// What a test reads off the form, by object name.
struct FormView {
    QuickAdd& form;

    template <typename T> T* find(const char* name) const
    {
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Unlike find(), a missing chip is no failure here: a line without the matching word has none,
    // and chipText() then gives an empty string.
    QuickChip* chip(const char* name) const { return form.findChild<QuickChip*>(QString::fromLatin1(name)); }
    QString chipText(const char* name) const
    {
        QuickChip* found = chip(name);
        return found ? found->text() : QString();
    }
    QString preview() const { return find<QLabel>("previewLine")->text(); }
    QStringList warnings() const
    {
        QStringList texts;
        for (QLabel* line : form.findChildren<QLabel*>(QStringLiteral("warningLine")))
            texts.append(line->text());
        return texts;
    }
    QString status() const
    {
        QLabel* line = find<QLabel>("statusLine");
        // isVisibleTo() asks whether the line would show with the form, whatever the state of the
        // form itself. A hidden line reads as empty even if it still carries an old text.
        return line->isVisibleTo(&form) ? line->text() : QString();
    }
    StyledButton* primary() const { return find<StyledButton>("primaryButton"); }
    StyledButton* secondary() const { return find<StyledButton>("secondaryButton"); }
    QPushButton* useThisList() const { return find<QPushButton>("useThisTaskListButton"); }
    QLabel* changedNotice() const { return find<QLabel>("changedListNotice"); }
    void pressReturn() const { QTest::keyClick(form.field(), Qt::Key_Return); }
};

// A reminder some days ahead of the harness's clock, one hour apart per index.
veltrum::Instant quickAddReminderAt(int index)
{
    // Index 0 is 10 March 08:00 and index 63 is 12 March 23:00, so all 64 reminders used below lie
    // after the harness's 5 March.
    return veltrum::Instant::fromDateTime(
        QDateTime(QDate(2025, 3, 10), QTime(8, 0), QTimeZone::utc()).addSecs(3600LL * index));
}

TodoFile fileWith(const QList<Project>& extraProjects = {}, const QList<TodoTask>& tasks = {})
{
    TodoFile file = TodoFile::starter();
    // The extra projects are numbered on from the starter's own, whatever order they came with.
    // With three starter projects the first extra one gets order 3. The given tasks replace the
    // starter's list.
    qint64 order = file.projects.size();
    for (Project project : extraProjects) {
        project.order = order++;
        file.projects.append(project);
    }
    file.tasks = tasks;
    return file;
}

// A loaded harness and a form opened over it, with the window active so Return reaches the form's rule.
struct OpenForm {
    // The file has to be written before the load, and the load finished before the form opens, so
    // that the form starts over complete data.
    explicit OpenForm(QuickAddHarness::Options options = {}, const TodoFile& file = fileWith())
        : h(options)
    {
        h.writeFile(file);
        h.load();
        form = h.open();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    FormView view() const { return FormView{*form}; }
    void enter(const QString& line)
    {
        // Typed keys are added to what the field holds, so the line before has to go first. An
        // empty line just leaves the field cleared.
        form->field()->clear();
        QuickAddHarness::type(*form, line);
        // Lets the rebuilt rows be laid out.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void submitLine(const QString& line)
    {
        enter(line);
        view().pressReturn();
        EXPECT_TRUE(h.settle(*form));
    }

    // The form is declared after the harness and is therefore destroyed first, while the state and
    // the counter it refers to still exist.
    QuickAddHarness h;
    std::unique_ptr<QuickAdd> form;
};

} // namespace

// ---- What a line shows -----------------------------------------------------------------------------------

TEST(QuickAddLines, ChipsPreviewAndWarningsFollowTheLine)
{
    // One project serves two checks: its name looks like markup, and its colour cannot be read.
    Project odd{Uuid::generate(), QStringLiteral("<b>x"), QStringLiteral("not a colour"), 0};
    OpenForm f({}, fileWith({odd}));
    struct Case {
        QString line;
        QString day;
        bool reminder;
        QString project;
        QString priority;
        QString preview;
        QStringList warnings;
        bool canAdd;
    };
    // The preview names Inbox only when no project was recognised. Chips alone do not allow an
    // add: "today !medium" shows two of them, but leaves no title and keeps the button off.
    const QList<Case> cases = {
        {QString(), {}, false, {}, {}, QStringLiteral("Type a task\u2026"), {}, false},
        // An unknown project word stays in the title.
        {QStringLiteral("buy milk #Nowhere"), {}, false, {}, {},
         QStringLiteral("Saves as \u201Cbuy milk #Nowhere\u201D in Inbox"), {QStringLiteral("No project \u201C#Nowhere\u201D.")},
         true},
        {QStringLiteral("dentist tomorrow 9am #Personal !high"), QStringLiteral("Tomorrow \u00B7 09:00"), true,
         QStringLiteral("Personal"), QStringLiteral("High"), QStringLiteral("Saves as \u201Cdentist\u201D"), {}, true},
        // A name that looks like markup is shown as typed.
        {QStringLiteral("call #<b>x !low"), {}, false, QStringLiteral("<b>x"), QStringLiteral("Low"),
         QStringLiteral("Saves as \u201Ccall\u201D"), {}, true},
        // Only recognised words: nothing is left for a title.
        {QStringLiteral("today !medium"), QStringLiteral("Today"), false, {}, QStringLiteral("Medium"),
         QStringLiteral("Type a task\u2026"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        f.enter(c.line);
        const FormView v = f.view();
        EXPECT_EQ(v.chipText("dayChip"), c.day);
        // Only the presence of the reminder chip is checked here; the time itself is read from the
        // day chip.
        EXPECT_EQ(v.chip("reminderChip") != nullptr, c.reminder);
        EXPECT_EQ(v.chipText("projectChip"), c.project);
        EXPECT_EQ(v.chipText("priorityChip"), c.priority);
        EXPECT_EQ(v.preview(), c.preview);
        EXPECT_EQ(v.warnings(), c.warnings);
        EXPECT_EQ(v.primary()->isEnabled(), c.canAdd);
        EXPECT_EQ(v.primary()->text(), QStringLiteral("Add task"));
    }

    // The full line: the day alone on the first row; reminder, project and priority in that order below.
    f.enter(QStringLiteral("dentist tomorrow 9am #Personal !high"));
    FormView v = f.view();
    // Rows are told apart by their parent widget. The x positions are compared only between chips
    // of one parent, where they share an origin.
    QWidget* dayRow = v.chip("dayChip")->parentWidget();
    QWidget* detailRow = v.chip("reminderChip")->parentWidget();
    EXPECT_NE(dayRow, detailRow);
    EXPECT_EQ(dayRow->findChildren<QuickChip*>().size(), 1);
    EXPECT_LT(dayRow->y(), detailRow->y());
    EXPECT_EQ(v.chip("projectChip")->parentWidget(), detailRow);
    EXPECT_LT(v.chip("reminderChip")->x(), v.chip("projectChip")->x());
    EXPECT_LT(v.chip("projectChip")->x(), v.chip("priorityChip")->x());
    // Turns the palette's text into a colour: the first character is dropped and the rest read as
    // a hexadecimal number. Personal is the second starter project and has the palette's entry 1.
    EXPECT_EQ(v.chip("projectChip")->dotColor(), QColor::fromRgb(Project::palette().at(1).mid(1).toUInt(nullptr, 16)));

    // An unreadable project colour gives the neutral grey.
    f.enter(QStringLiteral("call #<b>x"));
    EXPECT_EQ(f.view().chip("projectChip")->dotColor(), QColor(0x6B, 0x72, 0x80));

    // An empty line: Return adds nothing and the form stays.
    f.enter(QString());
    f.view().pressReturn();
    // Nothing is being saved, so this settles at once. It still runs the events that a wrongly
    // started add would need to show up.
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.closes, 0);
    EXPECT_EQ(f.h.state->file().tasks.size(), 0);
}

TEST(QuickAddLines, ProjectThatLeftTheFileHasNoChipButKeepsItsSentence)
{
    OpenForm f;
    // The parse result is made by hand, with a project id that the loaded file does not hold.
    // Because an id is set, the preview must not fall back to naming Inbox.
    veltrum::QuickParseResult parsed;
    parsed.title = QStringLiteral("dentist");
    parsed.projectId = Uuid::generate();
    QuickAddDraft draft;
    draft.text = QStringLiteral("dentist");
    const QuickAddContent content = QuickAddContent::of(*f.h.state, draft, parsed);
    EXPECT_FALSE(content.projectChip.has_value());
    EXPECT_EQ(content.preview, QStringLiteral("Saves as \u201Cdentist\u201D"));
}

TEST(QuickAddLines, HeaderShowsTheQuickAddShortcutOnlyWhenOneIsBound)
{
    OpenForm f;
    QLabel* shortcut = f.view().find<QLabel>("shortcutLabel");
    // No shortcut is bound at the start, so the label has to be hidden before the binding is made.
    EXPECT_FALSE(shortcut->isVisibleTo(f.form.get()));

    ShortcutBinding binding;
    binding.keyCode = 49;
    binding.modifiers = ShortcutBinding::controlFlag | ShortcutBinding::optionFlag;
    binding.key = QStringLiteral("Space");
    ASSERT_TRUE(f.h.state->setShortcut(binding, ShortcutAction::quickAdd));
    // The form follows the change through the event loop. The result of the wait is not used,
    // because the check after it reports a label that never appeared.
    pumpUntil([&] { return shortcut->isVisibleTo(f.form.get()); }, 2000);
    EXPECT_TRUE(shortcut->isVisibleTo(f.form.get()));
    EXPECT_EQ(shortcut->text(), binding.label());

    // A binding of another action is not the form's.
    ASSERT_TRUE(f.h.state->setShortcut(std::nullopt, ShortcutAction::quickAdd));
    // The same keys are now bound to another action, so the label must stay hidden although the
    // binding itself exists.
    ASSERT_TRUE(f.h.state->setShortcut(binding, ShortcutAction::newTask));
    pumpUntil([&] { return !shortcut->isVisibleTo(f.form.get()); }, 2000);
    EXPECT_FALSE(shortcut->isVisibleTo(f.form.get()));
}

// ---- Adding --------------------------------------------------------------------------------------------

TEST(QuickAddSubmit, AddedAndSavedClosesTheForm)
{
    OpenForm f;
    f.submitLine(QStringLiteral("dentist tomorrow 9am #Personal !high"));
    EXPECT_EQ(f.h.closes, 1);
    // Stops the test here when nothing was added, since first() must not be called on an empty
    // list.
    ASSERT_EQ(f.h.tasksTitled(QStringLiteral("dentist")), 1);
    const TodoTask& task = f.h.state->file().tasks.first();
    EXPECT_EQ(task.priority, veltrum::Priority::high);
    // The harness's clock stands at 5 March 2025, so "tomorrow" is the 6th.
    EXPECT_EQ(task.due, QStringLiteral("2025-03-06"));
    EXPECT_TRUE(task.remindAt.has_value());
    EXPECT_TRUE(f.h.state->pendingSaveState().isIdle());
    EXPECT_EQ(f.h.notices, 0);
}

TEST(QuickAddSubmit, TwoReturnsAddOneTask)
{
    OpenForm f;
    f.enter(QStringLiteral("buy milk"));
    f.view().pressReturn();
    // Return marks the draft as saving before the event loop runs again. No events are pumped
    // until settle(), so the second Return and the direct submit() both arrive while the first add
    // is still under way.
    EXPECT_TRUE(f.form->draft().saving);
    EXPECT_FALSE(f.view().primary()->isEnabled());
    EXPECT_EQ(f.view().primary()->text(), QStringLiteral("Saving\u2026"));
    f.view().pressReturn();
    f.form->submit();
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("buy milk")), 1);
    EXPECT_EQ(f.h.closes, 1);
}

TEST(QuickAddSubmit, DeniedRemindersKeepTheFormWithTheSettingsAction)
{
    OpenForm f;
    f.h.reminders->setAuthorization(ReminderAuthorization::denied);
    f.h.reminders->setMessage(notificationsOff);
    // The notice is declined, so it does not open the settings. The count of 1 further down can
    // then only come from the form's own button.
    f.h.noticeAnswer = false;
    f.submitLine(QStringLiteral("dentist tomorrow 9am"));

    EXPECT_EQ(f.h.notices, 1) << "the state's notice was shown and answered first";
    EXPECT_EQ(f.h.lastNotice, notificationsOff);
    EXPECT_EQ(f.h.closes, 0);
    // The task is in the list although the form stays open, so nothing the form offers from here
    // on may add it again.
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("dentist")), 1);
    FormView v = f.view();
    EXPECT_EQ(v.status(), notificationsOff);
    EXPECT_FALSE(f.form->field()->isEnabled());
    EXPECT_EQ(v.secondary()->text(), QStringLiteral("Close"));
    EXPECT_EQ(v.primary()->text(), QStringLiteral("Open notification settings"));
    ASSERT_TRUE(v.primary()->isEnabled());
    // The chips still describe the added task.
    EXPECT_EQ(v.chipText("dayChip"), QStringLiteral("Tomorrow \u00B7 09:00"));
    // The longest button row still fits the fixed width, and the form grew to show the status line.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.form->width(), QuickAdd::formWidth);
    // The button's position is relative to its parent, so it is mapped to the form before the two
    // areas are compared.
    const QRect primaryArea(v.primary()->mapTo(f.form.get(), QPoint()), v.primary()->size());
    EXPECT_TRUE(f.form->rect().contains(primaryArea)) << primaryArea.x() << "," << primaryArea.y();
    // A button narrower than its size hint would cut off its text, even if it lay inside the form.
    EXPECT_GE(v.primary()->width(), v.primary()->sizeHint().width());

    // The retry opens the settings and never adds again; the form stays while the message remains.
    QTest::mouseClick(v.primary(), Qt::LeftButton);
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.settingsOpened, 1);
    EXPECT_EQ(f.h.closes, 0);
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("dentist")), 1);

    // Permission granted in the meantime: the next retry closes.
    f.h.reminders->setAuthorization(ReminderAuthorization::allowed);
    f.h.reminders->setMessage(std::nullopt);
    // The click has to wait for the button's new meaning. Before the form has noticed the change,
    // the same button would open the settings again.
    pumpUntil([&] { return v.primary()->text() == QStringLiteral("Retry"); }, 2000);
    QTest::mouseClick(v.primary(), Qt::LeftButton);
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.closes, 1);
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("dentist")), 1);

    // The secondary button of a form that stays is "Close", and it closes.
    QTest::mouseClick(v.secondary(), Qt::LeftButton);
    // The form was not destroyed by the first close, so this one brings the count from 1 to 2.
    EXPECT_EQ(f.h.closes, 2);
}

// Only a problem a retry can change keeps the form: a note about reminders beyond the scheduled ones does
// not (with more than 64 future reminders every add would otherwise end in a useless "Retry").
TEST(QuickAddSubmit, SchedulerMessageKeepsTheFormOnlyForARealProblem)
{
    struct Case {
        const char* name;
        ReminderAuthorization authorization;
        std::optional<QString> error;
        QString line;
        bool closes;
    };
    const QString beyond = QStringLiteral("The nearest 64 reminders are scheduled. 1 more\u2026");
    // All cases carry the same scheduler message, so what decides is the authorization, the error
    // and whether the line has a reminder. The last case closes although permission is denied,
    // because "call tomorrow" has no time and needs no reminder.
    const QList<Case> cases = {
        {"informational note", ReminderAuthorization::allowed, std::nullopt, QStringLiteral("call tomorrow 9am"), true},
        {"scheduling error", ReminderAuthorization::allowed, QStringLiteral("failed"), QStringLiteral("call tomorrow 9am"),
         false},
        {"undecided", ReminderAuthorization::notDetermined, std::nullopt, QStringLiteral("call tomorrow 9am"), false},
        {"no reminder in the line", ReminderAuthorization::denied, std::nullopt, QStringLiteral("call tomorrow"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 tasks with future reminders already: the line's reminder is the 65th.
        QList<TodoTask> tasks;
        for (int i = 0; i < 64; ++i) {
            TodoTask task;
            task.id = Uuid::generate();
            task.title = QStringLiteral("reminder %1").arg(i);
            task.remindAt = quickAddReminderAt(i);
            tasks.append(task);
        }
        // Each case gets its own harness, so the counters start at zero and no task is left over
        // from the case before.
        OpenForm f({}, fileWith({}, tasks));
        f.h.reminders->setAuthorization(c.authorization);
        f.h.reminders->setError(c.error);
        f.h.reminders->setMessage(beyond);
        f.submitLine(c.line);
        EXPECT_EQ(f.h.tasksTitled(QStringLiteral("call")), 1);
        EXPECT_EQ(f.h.closes, c.closes ? 1 : 0);
        if (!c.closes) {
            // Both an error and an undecided permission lead to a plain "Retry"; the button for
            // the settings belongs to denied permission.
            EXPECT_EQ(f.view().primary()->text(), QStringLiteral("Retry"));
        }
        if (c.line.contains(QStringLiteral("9am"))) {
            EXPECT_EQ(f.view().status(), beyond) << "the status line still shows the scheduler's message";
        }
    }
}

TEST(QuickAddSubmit, FailedSaveOffersRetrySavingAndClosesOnceItSucceeds)
{
    OpenForm f;
    f.h.store->setFailing(true);
    f.submitLine(QStringLiteral("buy milk"));

    EXPECT_EQ(f.h.closes, 0);
    // A failed save does not take the task back: it stays in the loaded data, and only the saving
    // is left to repeat.
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("buy milk")), 1);
    FormView v = f.view();
    ASSERT_TRUE(f.h.state->pendingSaveState().isFailed());
    EXPECT_EQ(v.status(), f.h.state->pendingSaveState().message());
    EXPECT_FALSE(v.status().isEmpty());
    EXPECT_EQ(v.primary()->text(), QStringLiteral("Retry saving"));
    EXPECT_FALSE(f.form->field()->isEnabled());

    // Still failing: the form stays, nothing is added twice.
    QTest::mouseClick(v.primary(), Qt::LeftButton);
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.closes, 0);
    // One failure from the add and one from the retry: the button really asked the store again.
    EXPECT_EQ(f.h.store->failedSaves(), 2);

    f.h.store->setFailing(false);
    QTest::mouseClick(v.primary(), Qt::LeftButton);
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.closes, 1);
    EXPECT_TRUE(f.h.state->pendingSaveState().isIdle());
    // Still one task after two retries, so retrying saves the existing data and does not submit
    // the line again.
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("buy milk")), 1);
}

TEST(QuickAddSubmit, ChangedTaskListBlocksTheDraftUntilAdopted)
{
    OpenForm f(QuickAddHarness::Options{.withReminders = true, .withSync = true});
    // Typed before the data space changes, so the draft belongs to the list that was open first.
    f.enter(QStringLiteral("buy milk"));
    FormView v = f.view();
    EXPECT_FALSE(v.changedNotice()->isVisibleTo(f.form.get()));

    // Signing in binds an account space while the form is open.
    f.h.sync->setActive(true);
    f.h.sync->setActiveID(QStringLiteral("member-1"));
    f.h.sync->setActiveOrigin(QStringLiteral("https://accounts.example"));
    // Blocks editing as well, so that the button for adopting the new list shows but cannot be
    // used yet.
    f.h.sync->setBlocksEditsForGuestMigration(true);
    pumpUntil([&] { return v.changedNotice()->isVisibleTo(f.form.get()); }, 2000);
    EXPECT_TRUE(v.changedNotice()->isVisibleTo(f.form.get()));
    EXPECT_TRUE(v.useThisList()->isVisibleTo(f.form.get()));
    EXPECT_FALSE(v.useThisList()->isEnabled()) << "editing is blocked";
    EXPECT_FALSE(v.primary()->isEnabled());

    f.h.sync->setBlocksEditsForGuestMigration(false);
    // Once the block is lifted the list can be adopted, but the draft still belongs to the old
    // one. Return has to refuse it until the button is clicked.
    pumpUntil([&] { return v.useThisList()->isEnabled(); }, 2000);
    v.pressReturn();
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("buy milk")), 0) << "Return refuses a draft of another list";
    EXPECT_EQ(f.h.closes, 0);

    QTest::mouseClick(v.useThisList(), Qt::LeftButton);
    // Adopting the list takes effect within the click, so no events are pumped before the checks.
    EXPECT_FALSE(v.changedNotice()->isVisibleTo(f.form.get()));
    EXPECT_EQ(f.form->draft().draftSpaceKey, f.h.state->dataSpaceKey());
    ASSERT_TRUE(v.primary()->isEnabled());
    QTest::mouseClick(v.primary(), Qt::LeftButton);
    EXPECT_TRUE(f.h.settle(*f.form));
    EXPECT_EQ(f.h.tasksTitled(QStringLiteral("buy milk")), 1);
    EXPECT_EQ(f.h.closes, 1);
}

TEST(QuickAddSubmit, FormOpenedBeforeTheLoadWaitsForIt)
{
    QuickAddHarness h;
    h.writeFile(fileWith({}, {}));
    // Nothing has called load() yet, and the form is handed over without waiting for its start.
    std::unique_ptr<QuickAdd> form = h.open(false);
    FormView v{*form};
    EXPECT_FALSE(form->isStarted());
    EXPECT_FALSE(form->draft().draftSpaceKey.has_value());
    QuickAddHarness::type(*form, QStringLiteral("buy milk"));
    EXPECT_FALSE(v.primary()->isEnabled()) << "nothing is loaded yet";
    // Goes past the disabled button, to show that submit() itself refuses while nothing is loaded.
    form->submit();
    EXPECT_FALSE(form->draft().saving);

    // The test never calls load(): running the event loop is enough for the form to get its data
    // and start. The text typed before that is kept, so the button comes on without another key.
    ASSERT_TRUE(pumpUntil([&] { return form->isStarted(); }));
    EXPECT_EQ(form->draft().draftSpaceKey, QStringLiteral("local"));
    EXPECT_TRUE(v.primary()->isEnabled());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(form->field()->hasFocus());
    v.pressReturn();
    EXPECT_TRUE(h.settle(*form));
    EXPECT_EQ(h.tasksTitled(QStringLiteral("buy milk")), 1);
    EXPECT_EQ(h.closes, 1);
}

// The status line shows the first problem: the load error over everything else; the draft stays editable.
TEST(QuickAddSubmit, LoadErrorLeadsTheStatusLineAndBlocksTheAdd)
{
    QuickAddHarness h;
    // The load still finishes with this content. The failure is left in loadError(), so the
    // harness does not report a load that hangs.
    h.folder.write(QStringLiteral("data/tasks.json"), QByteArrayLiteral("{ not a task file"));
    h.load();
    ASSERT_TRUE(h.state->loadError().has_value());
    // A second problem is present at the same time, to show which of the two the status line
    // picks.
    h.reminders->setMessage(notificationsOff);
    std::unique_ptr<QuickAdd> form = h.open();
    FormView v{*form};
    QuickAddHarness::type(*form, QStringLiteral("dentist tomorrow 9am"));
    EXPECT_EQ(v.status(), *h.state->loadError());
    EXPECT_TRUE(form->field()->isEnabled());
    EXPECT_FALSE(v.primary()->isEnabled());
    form->submit();
    EXPECT_FALSE(form->draft().saving);
    EXPECT_EQ(h.closes, 0);
}

// ---- Ways out ------------------------------------------------------------------------------------------

TEST(QuickAddExits, OpenPelmoraLeavesSimpleModeAndShowsTheMainWindow)
{
    OpenForm f;
    f.h.state->enterSimpleMode();
    ASSERT_TRUE(f.h.state->isSimpleMode());
    QTest::mouseClick(f.view().find<StyledButton>("openPelmoraButton"), Qt::LeftButton);
    // Leaving simple mode goes through the event loop, so it is waited for before the counters are
    // read.
    pumpUntil([&] { return !f.h.state->isSimpleMode(); }, 2000);
    EXPECT_EQ(f.h.closes, 1);
    EXPECT_FALSE(f.h.state->isSimpleMode());
    EXPECT_EQ(f.h.mainWindowShown, 1);
}

TEST(QuickAddExits, EscClosesBeforeAWindowShortcutAndCancelCloses)
{
    OpenForm f;
    int shortcutFired = 0;
    auto* action = new QAction(f.form.get());
    action->setShortcut(QKeySequence(Qt::Key_Escape));
    f.form->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++shortcutFired; });
    f.enter(QStringLiteral("draft"));
    // A key sent by QTest is offered to Qt's shortcuts first, as a real one is. The action would
    // therefore fire if the form did not claim Escape for itself.
    QTest::keyClick(f.form->field(), Qt::Key_Escape);
    EXPECT_EQ(f.h.closes, 1);
    EXPECT_EQ(shortcutFired, 0);
    // The form never hides itself: closing is its owner's business.
    EXPECT_TRUE(f.form->isVisible());

    EXPECT_EQ(f.view().secondary()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(f.view().secondary(), Qt::LeftButton);
    EXPECT_EQ(f.h.closes, 2);
    // Neither Escape nor Cancel may turn the typed draft into a task.
    EXPECT_EQ(f.h.state->file().tasks.size(), 0);
}

TEST(QuickAddExits, EveryControlIsReachableByTabWithAName)
{
    OpenForm f({}, fileWith());
    // A title is needed here: Tab skips disabled widgets, and the add button is off while the line
    // is empty.
    f.enter(QStringLiteral("buy milk"));
    QStringList reached;
    QWidget* start = f.form->field();
    ASSERT_TRUE(start->hasFocus());
    // Each round notes the focused widget and then moves on, so the field itself is the first of
    // the six.
    for (int i = 0; i < 6; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // A button may do without an accessible name, since its text can serve as one; every other
        // widget needs its own.
        EXPECT_FALSE(focused->accessibleName().isEmpty() && !qobject_cast<QAbstractButton*>(focused))
            << focused->objectName().toStdString();
        reached.append(focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Only reachability is checked, not the order in which Tab visits the buttons.
    EXPECT_TRUE(reached.contains(QStringLiteral("openPelmoraButton")));
    EXPECT_TRUE(reached.contains(QStringLiteral("secondaryButton")));
    EXPECT_TRUE(reached.contains(QStringLiteral("primaryButton")));
}
