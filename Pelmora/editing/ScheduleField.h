#pragma once

#include "ui/StyledButton.h"

class QLabel;

namespace pelmora {

// The button of a schedule field: the symbol, the value in at most two lines and a chevron, on the
// selectable schedule surface. Symbol and value take the emphasised look while a value is set and the
// muted one otherwise; the surface shows the selected look while the field's popover is open.
class ScheduleFieldButton : public StyledButton {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 42;
    static constexpr int sideInset = 12;
    static constexpr int spacing = 10;
    static constexpr int symbolSize = 14;
    static constexpr int chevronSize = 9;

    explicit ScheduleFieldButton(QWidget* parent = nullptr);

    void setFieldSymbol(const QString& symbol);
    void setValue(const QString& value);
    QString value() const { return m_value; }
    void setIsSet(bool isSet);
    bool isSet() const { return m_isSet; }
    void setPresented(bool presented);
    bool isPresented() const { return m_presented; }

    // The colours and font each part is drawn in.
    QColor symbolColor() const;
    QColor valueColor() const;
    QColor chevronColor() const;
    QFont valueFont() const;
    // The value as drawn at the current width, and its number of lines.
    QString displayedValue() const;
    int displayedLineCount() const;

    QSize labelSizeHint(const ButtonLook& look) const override;
    void paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    qreal valueWidth(qreal labelWidth) const;

    QString m_fieldSymbol;
    QString m_value;
    bool m_isSet = false;
    bool m_presented = false;
};

// A labelled, field-like button that shows a date, a time or the caller's text for no value, and reports a
// click; the caller opens its popover from there and says whether it is open. Texts come translated.
class ScheduleField : public QWidget {
    Q_OBJECT
public:
    ScheduleField(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    ScheduleFieldButton* button() const { return m_button; }
    QLabel* caption() const { return m_caption; }

    void setTitle(const QString& title);
    void setValue(const QString& value, bool isSet);
    void setPresented(bool presented);

signals:
    void clicked();

private:
    QLabel* m_caption;
    ScheduleFieldButton* m_button;
};

} // namespace pelmora
