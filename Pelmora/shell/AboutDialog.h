#pragma once

#include "platform/BundleInfo.h"

#include <QDialog>

class QLabel;

namespace pelmora {

// Help > About: the program's name, its version and which build this is (release or development, and the
// bundle identifier that keeps its credentials apart). Wide enough that no line and no window title is cut.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 380;

    explicit AboutDialog(const BundleInfo& info, QWidget* parent = nullptr);

    // The version line and the build line as shown.
    static QString versionLine(const BundleInfo& info);
    static QString buildLine(const BundleInfo& info);
};

} // namespace pelmora
