/*
 * Sets up what the benchmarks share: one offscreen application, a filled data folder for each
 * corpus size, and a wait that keeps the event loop running. The application and the folders are
 * built on first use and reused afterwards.
 */
#include "AppBench.h"

#include "Corpus.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "ui/UiKit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <map>

namespace pelmora::bench {

QApplication& offscreenApplication(const char* name)
{
    static QApplication* app = nullptr;
    if (app == nullptr) {
        static int argc = 1;
        static QByteArray program(name);
        // QApplication keeps references to argc and argv for its whole life, so they and the
        // name's bytes are static.
        static char* argv[] = {program.data(), nullptr};
        // Has to be set before the constructor below, which picks the platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        UiKit::install();
    }
    return *app;
}

Prepared& prepared(int tasks)
{
    static std::map<int, std::unique_ptr<Prepared>> cache;
    // Map entries do not move, so references handed out earlier stay valid when another size is
    // added.
    std::unique_ptr<Prepared>& slot = cache[tasks];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->log = std::make_unique<veltrum::AppLog>(slot->folder.filePath(QStringLiteral("logs")), 5 << 20, 50 << 20,
                                                      7 * 24 * 3600, false, veltrum::Clock::system());
        slot->preferences = std::make_unique<Preferences>(slot->folder.filePath(QStringLiteral("preferences.json")),
                                                          PreferencesOptions{slot->log.get()});
        Preferences::setStandard(slot->preferences.get());
        slot->corpus = makeCorpus(tasks);
        auto store = veltrum::Store::forRoot(slot->dataPath(), veltrum::Clock::system(), slot->log.get());
        store->load().waitForFinished();
        store->save(slot->corpus, 1).waitForFinished();
    }
    return *slot;
}

void runUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    // WaitForMoreEvents can block for as long as nothing happens; the 20 ms timer wakes it, so
    // done and the deadline are checked again.
    QTimer wake;
    wake.start(20);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace pelmora::bench
