/*
 * Lays out a tinted symbol beside wrapped text and paints a faint rounded fill behind both. The
 * text can change later through setText(), while the symbol name and the error flag are fixed at
 * construction, so a hint cannot turn into an error. The nested symbol widget reads both from its
 * notice each time it paints.
 */
#include "settings/SettingsNotice.h"

#include "settings/SettingsText.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

// The notice's symbol, tinted when drawn so that it follows a switch of appearance.
class SettingsNotice::Symbol : public QWidget {
public:
    Symbol(const SettingsNotice* notice, QWidget* parent) : QWidget(parent), m_notice(notice)
    {
        setObjectName(QStringLiteral("noticeSymbol"));
        setFixedSize(symbolPixelSize, symbolPixelSize + symbolTopPadding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeColor& tint = m_notice->isError() ? Theme::high() : Theme::accentInk();
        QPainter painter(this);
        painter.drawImage(QPointF(0, symbolTopPadding),
                          Icons::image(m_notice->symbol(), symbolPixelSize, tint.resolve(this), devicePixelRatioF()));
    }

private:
    const SettingsNotice* m_notice;
};

SettingsNotice::SettingsNotice(const QString& text, const QString& symbol, bool isError, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_isError(isError)
{
    m_text = new SettingsText(TextStyles::systemFont(textPixelSize), isError ? Theme::high() : Theme::muted(),
                              lineSpacing, this);
    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setText(text);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // The symbol is a child of the notice it points to, so the notice outlives it.
    layout->addWidget(new Symbol(this, this), 0, Qt::AlignTop);
    layout->addWidget(m_text, 1, Qt::AlignTop);
}

QString SettingsNotice::text() const
{
    return m_text->text();
}

void SettingsNotice::setText(const QString& text)
{
    m_text->setText(text);
    // New text may wrap to a different number of lines, so the label and the notice both have
    // their layouts ask for the height again.
    m_text->updateGeometry();
    updateGeometry();
}

void SettingsNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The opacity belongs to this painter alone; the symbol and the text are child widgets and
    // stay at full strength.
    painter.setOpacity(fillOpacity);
    painter.fillPath(shape, (m_isError ? Theme::high() : Theme::accent()).resolve(this));
}

} // namespace pelmora
