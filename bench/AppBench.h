#pragma once

#include "log/AppLog.h"
#include "model/TodoFile.h"
#include "platform/Preferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace pelmora::bench {

// A data folder holding the corpus of one size, written once through the store, with its own log and
// preferences (installed as the standard ones). Kept for the whole run; the caller makes the application
// object first.
struct Prepared {
    QTemporaryDir folder;
    std::unique_ptr<veltrum::AppLog> log;
    std::unique_ptr<Preferences> preferences;
    veltrum::TodoFile corpus;

    QString dataPath() const { return folder.filePath(QStringLiteral("data")); }
};
Prepared& prepared(int tasks);

// The run's one application object on the offscreen platform, with the UI kit installed; made on the first
// call, under the program name of that call.
QApplication& offscreenApplication(const char* name);

// Sleeps in the event loop until `done` holds (two minutes at most): a spinning wait would take the
// processor from the store's worker and slow down what is measured.
void runUntil(const std::function<bool()>& done);

} // namespace pelmora::bench
