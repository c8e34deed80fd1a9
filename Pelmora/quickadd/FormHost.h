#pragma once

#include <QLayout>
#include <QWidget>

namespace pelmora {

// Puts `next` into `host`'s layout in place of `current`. The old form goes later, not now: it may be the one
// whose callback got us here.
inline void replaceHostedForm(QWidget& host, QWidget*& current, QWidget* next)
{
    if (current == next)
        return;
    if (current) {
        host.layout()->removeWidget(current);
        current->hide();
        current->deleteLater();
    }
    current = next;
    if (current) {
        current->setParent(&host);
        host.layout()->addWidget(current);
        current->show();
    }
}

} // namespace pelmora
