// What bench/program-figures.sh needs around the real program:
//   program_helper fixture N FILE   writes the generated file of N tasks as a task file
//   program_helper data N FOLDER    saves it through the store into the data folder FOLDER
//   program_helper bare N           a bare Qt window listing N titles (the memory floor); prints
//                                   "bare ready: N titles" once painted and runs until it is ended

#include "Corpus.h"
#include "log/AppLog.h"
#include "storage/Store.h"
#include "support/Clock.h"
#include "support/Files.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace veltrum;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: program_helper fixture N FILE | data N FOLDER | bare N\n");
        return 2;
    }
    const QByteArray mode(argv[1]);
    const int tasks = QByteArray(argv[2]).toInt();
    if (mode == "bare") {
        QApplication app(argc, argv);
        const TodoFile file = pelmora::bench::makeCorpus(tasks);
        QStringList titles;
        titles.reserve(file.tasks.size());
        for (const TodoTask& task : file.tasks)
            titles.append(task.title);
        QStringListModel model(titles);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(1100, 720);
        view.show();
        QTimer::singleShot(0, &view, [&] {
            view.repaint();
            std::printf("bare ready: %d titles\n", int(titles.size()));
            std::fflush(stdout);
        });
        return app.exec();
    }
    if (argc < 4) {
        std::fprintf(stderr, "%s needs a path\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[3]);
    const TodoFile file = pelmora::bench::makeCorpus(tasks);
    if (mode == "fixture") {
        Files::writeAtomically(path, file.encode(), 0600);
        return 0;
    }
    if (mode == "data") {
        QTemporaryDir logs;
        AppLog log(logs.path(), 5 << 20, 50 << 20, 7 * 24 * 3600, false, Clock::system());
        auto store = Store::forRoot(path, Clock::system(), &log);
        store->load().waitForFinished();
        store->save(file, 1).waitForFinished();
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
