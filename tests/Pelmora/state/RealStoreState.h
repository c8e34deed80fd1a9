#pragma once

#include "ScriptedDialogs.h"
#include "StateTestSupport.h"

#include "storage/Store.h"

#include <gtest/gtest.h>

namespace pelmora::test {

enum class StoreKind { database, singleFile };

// A state over a real store: the data folder "data" of the harness, or one JSON task file in it. Files
// can be put in place before load().
struct RealStoreState {
    explicit RealStoreState(StoreKind kind, StateHarness::Options options = {}) : h(options)
    {
        if (kind == StoreKind::database)
            h.useRealStore();
        else
            h.realStore = TaskStore::over(veltrum::Store::forFile(taskFile(), &h.log.log()));
    }
    QString taskFile() const { return h.folder.file(QStringLiteral("data/tasks.json")); }
    QString backupFile() const { return h.folder.file(QStringLiteral("data/tasks.backup.json")); }
    AppState& load()
    {
        h.build();
        Started<void> loading(h.state->load());
        EXPECT_TRUE(pumpUntil([&] { return loading.done(); }));
        return *h.state;
    }
    // Adds a task and writes it at once, so the store's files (the rolling backup among them) exist.
    void write()
    {
        EXPECT_TRUE(h.state->addTask(QStringLiteral("written"), h.clock->now()));
        Started<bool> flushed(h.state->flush());
        EXPECT_TRUE(pumpUntil([&] { return flushed.done(); }));
        EXPECT_TRUE(flushed.value());
    }

    StateHarness h;
};

inline bool waitForMessage(const AppState& s)
{
    return pumpUntil([&] { return s.backupMessage().has_value(); });
}

// Every dialog the script expects has come and the replacement, if one started, has ended.
inline bool waitForDialogs(const ScriptedDialogs& dialogs, const AppState& s)
{
    const bool done = pumpUntil([&] { return dialogs.pendingExpectations() == 0 && !s.isImporting(); });
    pump();
    return done;
}

} // namespace pelmora::test
