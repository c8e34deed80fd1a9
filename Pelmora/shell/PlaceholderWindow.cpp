#include "shell/PlaceholderWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

PlaceholderWindow::PlaceholderWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Pelmora"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Pelmora"), this);
    QFont font = title->font();
    font.setPixelSize(26);
    font.setBold(true);
    title->setFont(font);
    title->setTextFormat(Qt::PlainText);
    auto* note = new QLabel(QStringLiteral("Your tasks will appear here."), this);
    note->setTextFormat(Qt::PlainText);
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addStretch();
    resize(720, 480);
}

} // namespace pelmora
