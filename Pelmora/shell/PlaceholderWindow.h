#pragma once

#include <QWidget>

namespace pelmora {

// Shown until the main window exists: proves the program starts and finds its display.
class PlaceholderWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);
};

} // namespace pelmora
