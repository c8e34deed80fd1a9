#include "shell/PelmoraApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    pelmora::AppDelegateSetup setup;
    setup.neighbours = pelmora::programNeighbours();
    return pelmora::PelmoraApp(application, std::move(setup)).exec();
}
