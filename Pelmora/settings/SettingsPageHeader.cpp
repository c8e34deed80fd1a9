/*
 * Stacks a bold title over a muted subtitle, handing both texts to L10n instead of setting them on
 * the labels directly.
 */
#include "settings/SettingsPageHeader.h"

#include "platform/L10n.h"
#include "settings/SettingsText.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

SettingsPageHeader::SettingsPageHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
{
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    // Plain text keeps a title with characters such as < from being read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(TextStyles::systemFont(titlePixelSize, QFont::Bold));
    Theme::setColor(m_title, QPalette::WindowText, Theme::ink());
    L10n::setStaticText(m_title, title);

    m_subtitle = new SettingsText(TextStyles::systemFont(subtitlePixelSize), Theme::muted(), subtitleLineSpacing, this);
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    L10n::setStaticText(m_subtitle, subtitle);

    auto* layout = new QVBoxLayout(this);
    // Zero margins leave the space around the header to whatever holds it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

} // namespace pelmora
