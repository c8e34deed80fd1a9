#pragma once

#include "TestEnvironment.h"
#include "log/AppLog.h"
#include "log/LogRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace pelmora::test {

// A logger in a temporary folder for one test, with a clock that moves on at every reading, so
// that its records come back in the order they were made.
class TestLog {
public:
    TestLog();
    ~TestLog();

    veltrum::AppLog& log() { return *m_log; }
    veltrum::AppLog* operator->() { return m_log.get(); }

    // Every record so far, oldest first.
    QList<veltrum::LogRecord> records();
    // "module/event" of every record of the module (all modules when empty), oldest first.
    QStringList events(const QString& module = QString());
    // The records of one event, oldest first.
    QList<veltrum::LogRecord> records(const QString& module, const QString& event);

private:
    TempDir m_dir;
    std::unique_ptr<veltrum::AppLog> m_log;
};

} // namespace pelmora::test
