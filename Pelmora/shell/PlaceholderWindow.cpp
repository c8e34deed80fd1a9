/*
 * Stacks a symbol, a title and a note in the middle of a plain window. The constructor builds
 * everything once, and the window owns the widgets as their parent. Colours are passed on as theme
 * colours; the symbol resolves its own in paintEvent().
 */
#include "shell/PlaceholderWindow.h"

#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// One symbol, tinted when painted so it follows the window's appearance.
class SymbolView : public QWidget {
public:
    SymbolView(QString symbol, int pixelSize, ThemeColor color, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_pixelSize(pixelSize), m_color(std::move(color))
    {
        // The fixed size equals the image size, so the layout can't stretch the widget and the
        // image drawn at its origin fills it.
        setFixedSize(pixelSize, pixelSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Colour and pixel ratio are read at each paint, so a repaint after a change of appearance
        // or of screen scale uses the new values.
        painter.drawImage(QPoint(0, 0),
                          Icons::image(m_symbol, m_pixelSize, m_color.resolve(this), devicePixelRatioF()));
    }

private:
    QString m_symbol;
    int m_pixelSize;
    ThemeColor m_color;
};

} // namespace

PlaceholderWindow::PlaceholderWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Pelmora"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* symbol = new SymbolView(QStringLiteral("checkmark.circle"), 48, Theme::accentInk(), this);
    symbol->setObjectName(QStringLiteral("placeholderSymbol"));
    auto* title = new QLabel(QStringLiteral("Pelmora"), this);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setFont(TextStyles::font(TextStyle::largeTitle));
    title->setTextFormat(Qt::PlainText);
    Theme::setColor(title, QPalette::WindowText, Theme::ink());
    auto* note = new QLabel(QStringLiteral("Your tasks will appear here."), this);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setFont(TextStyles::font(TextStyle::body));
    note->setTextFormat(Qt::PlainText);
    Theme::setColor(note, QPalette::WindowText, Theme::muted());
    // This stretch and the one after the note share the spare height equally, which keeps the
    // group centred vertically.
    layout->addStretch();
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    // Adds to the layout's spacing of 8: the symbol stands 12 above the title, while the title and
    // note stay 8 apart.
    layout->addSpacing(4);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addStretch();
    resize(720, 480);
}

} // namespace pelmora
