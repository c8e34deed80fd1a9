#pragma once

#include "TestAppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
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
class TagStateFixture : public ::testing::Test, protected TestAppState {
protected:
    // Opens a fresh data folder holding `file`; a second call starts over.
    void open(const veltrum::TodoFile& file)
    {
        state.reset();
        ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
        placeImport(file);
        load();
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
};

} // namespace pelmora::test
