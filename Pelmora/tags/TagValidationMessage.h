#pragma once

#include <QLabel>

namespace pelmora {

// The one line that stands under a tag or tag-value name input whose last name was refused. It states the
// naming rule: one to 32 characters after trimming, unique among its siblings ignoring case.
class TagValidationMessage : public QLabel {
    Q_OBJECT
public:
    explicit TagValidationMessage(QWidget* parent = nullptr);

    static constexpr int fontPixelSize = 11;
};

} // namespace pelmora
