#pragma once

#include <QString>
#include <QStringView>
#include <QValidator>

namespace pelmora {

// Keeps what a tag or tag-value name input holds within what storage accepts: at most
// StorageLimits::nameScalars Unicode scalars, cut at a grapheme boundary so no character is left
// half-typed. The naming rule itself (1 to 32 grapheme clusters, unique) is TagRules::validName's: a field
// never limits by QLineEdit::maxLength, which counts UTF-16 units.
namespace TagNameLimit {

// The longest prefix of whole grapheme clusters within the storage limit; the text itself when it fits.
QString clamped(QStringView text);

} // namespace TagNameLimit

// A validator that clamps what is typed or pasted and accepts everything else, so Return always submits.
class TagNameValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

} // namespace pelmora
