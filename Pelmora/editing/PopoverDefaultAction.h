#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace pelmora {

// Return (or Enter) anywhere in a popover that no control inside took for itself runs the popover's default
// action, once per press; a held key repeats nothing. A child of the popover.
class PopoverDefaultAction : public QObject {
    Q_OBJECT
public:
    PopoverDefaultAction(QWidget* popover, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_action;
};

} // namespace pelmora
