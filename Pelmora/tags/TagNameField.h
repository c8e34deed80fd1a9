#pragma once

#include <QMargins>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

namespace pelmora {

class TagValidationMessage;

// The in-place rename field of a tag or a tag value. It saves while the person types: each of their edits
// is handed to the owner's save action, which stores the name or refuses it, and a refusal shows the
// validation message under the field. The field knows nothing of tags.
//
// Saving on every keystroke means a name passes through half-typed states. So that leaving the field in
// one of them costs nothing, focus loss with a refused draft, and Escape with a changed draft, put back
// the name the field had when it gained the focus, unless a rename from elsewhere has replaced the name
// this field's own saves left.
class TagNameField : public QWidget {
    Q_OBJECT
public:
    // Stores a candidate exactly as typed (the owner trims it); true when it was accepted.
    using SaveAction = std::function<bool(const QString& candidate)>;

    TagNameField(const QString& label, bool sizesToText, SaveAction save, QWidget* parent = nullptr);
    ~TagNameField() override;

    // An owner going away first takes its action back: destroying a focused field reports a focus loss,
    // which would otherwise save through a half-destroyed owner.
    void setSaveAction(SaveAction save) { m_save = std::move(save); }

    // The name as stored now. The owner sets it on every refresh; while the field has focus the draft
    // is left as typed.
    void setName(const QString& name);
    const QString& name() const { return m_name; }
    // The prompt and accessible name (already translated).
    void setLabel(const QString& label);

    QString draft() const;
    // What the field draws now: while nobody edits it, a name longer than the field ends in an ellipsis
    // after its last whole character (never inside an emoji or a cluster of combining marks).
    QString displayedText() const;
    bool isInvalid() const { return m_invalid; }
    QLineEdit* input() const { return m_input; }
    // A line edit that draws its text as the field's input does (ending a long text in an ellipsis while
    // it has no focus), for pictures that must match the field.
    static QLineEdit* newInput(QWidget* parent = nullptr);

    static constexpr int minimumTextWidth = 12;
    static constexpr int maximumTextWidth = 170;
    // With sizesToText the text area takes the input's whole width.
    static constexpr QMargins sizedTextMargins{-2, 0, -2, 0};
    // With sizesToText: the draft (or one space) plus 2 px in the field's font, held to 12-170 px.
    static int textFieldWidth(const QFont& font, const QString& draft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void edited(const QString& text);
    void submit();
    void gainedFocus();
    void lostFocus();
    // Puts back the name held at focus gain; false when there is nothing to put back.
    bool restore();
    void setInvalid(bool invalid);
    void showDraft(const QString& text);
    void fitWidth();

    QString m_name;
    bool m_sizesToText;
    SaveAction m_save;
    bool m_invalid = false;
    // The stored name when the field gained the focus, and the name its own last accepted save left.
    std::optional<QString> m_nameAtFocus;
    std::optional<QString> m_ownSaved;

    QLineEdit* m_input = nullptr;
    TagValidationMessage* m_message = nullptr;
};

} // namespace pelmora
