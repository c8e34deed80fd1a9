/*
 * Lays out the program's name, its version line, its build line and an OK button in a small
 * dialog. The two information lines come from static functions over the bundle's values, so they
 * can be had without opening a dialog. The constructor reads them once, so an open dialog keeps
 * the language it was created in.
 */
#include "shell/AboutDialog.h"

#include "platform/BuildIdentity.h"
#include "platform/L10n.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "ui/StyledButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The text can be selected with the mouse, so a user can copy the version, and plain text keeps
// bundle values from being read as markup.
QLabel* line(const QString& objectName, const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Version 1.4 with build 27 gives "Version 1.4 (27)"; an absent or empty build gives "Version
// 1.4". The translated pattern decides where the values go. An absent version becomes an empty
// string.
QString AboutDialog::versionLine(const BundleInfo& info)
{
    const QString version = info.string(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    const std::optional<QString> build = info.string(QStringLiteral("CFBundleVersion"));
    if (build && !build->isEmpty())
        return L10n::format(L10n::tr(QStringLiteral("Version %@ (%@)")), version, *build);
    return L10n::format(L10n::tr(QStringLiteral("Version %@")), version);
}

QString AboutDialog::buildLine(const BundleInfo& info)
{
    const QString kind = BuildIdentity::isDevelopment(info) ? L10n::tr(QStringLiteral("Development build"))
                                                            : L10n::tr(QStringLiteral("Release build"));
    // A bundle without an identifier is shown with the release identifier.
    return kind + QStringLiteral(" \u00B7 ") + info.identifier().value_or(BuildIdentity::releaseIdentifier);
}

AboutDialog::AboutDialog(const BundleInfo& info, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(L10n::tr(QStringLiteral("About Pelmora")));
    setMinimumWidth(minimumWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(6);
    QLabel* name =
        line(QStringLiteral("aboutName"), QStringLiteral("Pelmora"), TextStyles::font(TextStyle::title), this);
    column->addWidget(name);
    column->addWidget(line(QStringLiteral("aboutVersion"), versionLine(info), TextStyles::font(TextStyle::body), this));
    QLabel* build = line(QStringLiteral("aboutBuild"), buildLine(info), TextStyles::font(TextStyle::callout), this);
    Theme::setColor(build, QPalette::WindowText, Theme::muted());
    column->addWidget(build);
    column->addSpacing(14);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new StyledButton(AccentButtonStyle::shared(), L10n::tr(QStringLiteral("OK")));
    close->setObjectName(QStringLiteral("aboutClose"));
    close->setFocusPolicy(Qt::StrongFocus);
    themeButtonFocus(close, AccentButtonStyle::cornerRadius);
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
    // Focus is requested only after addLayout has made the dialog the button's parent; before
    // that, the button belonged to no window.
    close->setFocus(Qt::OtherFocusReason);

    // The title bar needs room for the title beside the window manager's buttons.
    const int titleRoom = fontMetrics().horizontalAdvance(windowTitle()) + 160;
    // The wider of the two wins: a title of 120 px asks for 280 and the dialog stays at 380, while
    // a title of 300 px raises the minimum to 460.
    setMinimumWidth(std::max(minimumWidth, titleRoom));
}

} // namespace pelmora
