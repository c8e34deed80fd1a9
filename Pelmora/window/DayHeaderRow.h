#pragma once

#include <QString>
#include <QWidget>

namespace pelmora {

// The heading of one day of the Upcoming list: "Today", "Tomorrow" or a short date, small and muted.
class DayHeaderRow : public QWidget {
    Q_OBJECT
public:
    explicit DayHeaderRow(QWidget* parent = nullptr);

    // Answers whether anything changed.
    bool setDay(const QString& dayKey, const QString& label);
    const QString& dayKey() const { return m_dayKey; }
    const QString& label() const { return m_label; }

    // Every day heading has this height, measured once per application font.
    static int standardHeight();
    static QFont labelFont();
    QSize sizeHint() const override;

    static constexpr int topInset = 16;
    static constexpr int bottomInset = 6;
    static constexpr int leadingInset = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_dayKey;
    QString m_label;
};

} // namespace pelmora
