#include "shell/PlaceholderWindow.h"
#include "ui/UiKit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora"));
    QApplication::setOrganizationName(QStringLiteral("Marvolt"));
    pelmora::UiKit::install();
    pelmora::PlaceholderWindow window;
    window.show();
    return app.exec();
}
