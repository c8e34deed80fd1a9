#pragma once

#include "TestEnvironment.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/TaskStore.h"
#include "storage/Store.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace pelmora::test {

inline veltrum::Tag makeTag(const QString& name, const QString& color, qint64 order, const QStringList& values)
{
    veltrum::Tag tag;
    tag.id = veltrum::Uuid::generate();
    tag.name = name;
    tag.color = color;
    tag.order = order;
    for (const QString& value : values)
        tag.values.append(veltrum::TagValue{veltrum::Uuid::generate(), value});
    return tag;
}

inline veltrum::TodoTask makeTask(const QString& title, const QList<veltrum::TaskTag>& tags = {})
{
    veltrum::TodoTask task;
    task.id = veltrum::Uuid::generate();
    task.title = title;
    task.tags = tags;
    return task;
}

// A real state over a temporary data folder seeded with a task file, in virtual time (nothing is saved
// while a test runs).
class TagStateFixture : public ::testing::Test {
protected:
    void open(const veltrum::TodoFile& file)
    {
        state.reset();
        data = std::make_unique<TempDir>();
        data->write(QStringLiteral("tasks.json"), file.encode());
        preferences = std::make_unique<Preferences>(data->file(QStringLiteral("preferences.json")));
        AppStateSetup setup;
        setup.store = TaskStore::over(veltrum::Store::forRoot(data->path(), veltrum::Clock::system()));
        setup.preferences = preferences.get();
        setup.timers = std::make_shared<veltrum::ManualTimerSource>();
        setup.calendar = veltrum::Calendar(QTimeZone(QByteArrayLiteral("UTC")));
        state = std::make_unique<AppState>(std::move(setup));
        loading = state->load();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !state->isLoading(); }, 20000));
        ASSERT_FALSE(state->loadError().has_value()) << state->loadError()->toStdString();
        ASSERT_TRUE(state->canEdit());
    }

    std::optional<veltrum::Tag> stored(const veltrum::Uuid& id) const
    {
        for (const veltrum::Tag& tag : state->file().tags) {
            if (tag.id == id)
                return tag;
        }
        return std::nullopt;
    }

    static void pump()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void activate(QWidget* window)
    {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    std::unique_ptr<TempDir> data;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<AppState> state;
    QCoro::Task<void> loading;
};

} // namespace pelmora::test
