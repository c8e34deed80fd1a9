/*
 * Chooses one problem from the state and shows it as a row of symbol, texts and button above a
 * thin divider. content makes the choice from its arguments alone; refresh passes it the state's
 * values, fills the labels and shows or hides the whole widget. The constructor connects to the
 * language notifier but to no signal of the state, so refresh has to be called from outside when
 * the state changes. The button starts retry, which looks at the state again instead of relying on
 * what is shown.
 */
#include "window/LoadProblemLine.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmora {

// The first match wins. With a load error and a failed save together, the load error is returned,
// and the failed save can show only at a refresh after the load error is gone.
std::optional<LoadProblemLine::Content> LoadProblemLine::content(const std::optional<QString>& loadError,
                                                                 const PendingSaveState& save,
                                                                 const std::optional<QString>& rescueCopy)
{
    // The last value, offersRetry, is left out here and for a failed save, so its default of true
    // shows the button.
    if (loadError)
        return Content{L10n::tr(QStringLiteral("Could not load tasks")), *loadError, true};
    if (save.isFailed())
        return Content{L10n::tr(QStringLiteral("Your changes have not been saved")), save.message(), false};
    if (rescueCopy) {
        // The text is translated with %@ still in it and the path is put in afterwards, so the
        // lookup key is the same for every path.
        return Content{L10n::tr(QStringLiteral("Unsaved changes were kept in a rescue copy")),
                       L10n::format(L10n::tr(QStringLiteral("Pelmora had to end while your last changes could not "
                                                            "be saved. They were kept in %@. Import that file as "
                                                            "a backup to get them back.")),
                                    *rescueCopy),
                       false, false};
    }
    return std::nullopt;
}

LoadProblemLine::LoadProblemLine(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("loadProblemLine"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(horizontalInset, topInset, horizontalInset, bottomInset);
    row->setSpacing(12);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 16, Theme::high(), this), 0,
                   Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("problemTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyles::systemFont(TextStyles::pixelSize(TextStyle::body), QFont::Bold));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("problemMessage"));
    // Keeps Qt from reading markup into a message or file name that happens to contain angle
    // brackets.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(TextStyles::font(TextStyle::callout));
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("problemDataPath"));
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    m_path->setFont(TextStyles::font(TextStyle::caption));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (QLabel* label : {m_title, m_message, m_path}) {
        Theme::setColor(label, QPalette::WindowText, Theme::ink());
        column->addWidget(label);
    }
    // The stretch of 1 gives the texts all spare width and keeps the button at the far edge.
    row->addLayout(column, 1);

    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setAutoDefault(false);
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without it, even
    // if this widget is destroyed meanwhile.
    connect(m_retry, &QPushButton::clicked, this, [this] { retry(QPointer<AppState>(&m_state)); });
    row->addWidget(m_retry, 0, Qt::AlignTop);
    outer->addLayout(row);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("problemDivider"));
    m_divider->setFixedHeight(1);
    // A plain QWidget inside a parent does not fill itself with its Window colour unless this is
    // set.
    m_divider->setAutoFillBackground(true);
    Theme::setColor(m_divider, QPalette::Window, Theme::border());
    outer->addWidget(m_divider);

    retranslate();
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] {
        retranslate();
        // The title, and the rescue message too, were translated when they were last filled in, so
        // they have to be built again.
        refresh();
    });
    refresh();
}

void LoadProblemLine::retranslate()
{
    m_retry->setText(L10n::tr(QStringLiteral("Retry")));
}

void LoadProblemLine::refresh()
{
    const std::optional<Content> shown = content(m_state.loadError(), m_state.pendingSaveState(), m_state.rescueCopy());
    if (shown) {
        m_title->setText(shown->title);
        m_message->setText(shown->message);
        m_path->setText(m_state.dataFolder());
        m_retry->setVisible(shown->offersRetry);
    }
    // Comes last, so the line appears with its new texts already set. With no problem the labels
    // keep their old texts, unseen.
    setVisible(shown.has_value());
}

QCoro::Task<void> LoadProblemLine::retry(QPointer<AppState> state)
{
    // The state may be gone by the time of the call. After either co_await it is not touched
    // again, so it may also go while the work is running.
    if (!state)
        co_return;
    // Decided when pressed: a load error shown now means loading again, never writing.
    if (state->loadError())
        co_await state->load(true);
    else
        co_await state->flush();
}

void LoadProblemLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is resolved at each paint, so a repaint after a theme change picks up the new
    // one.
    painter.fillRect(rect(), Theme::panel().resolve(this));
}

} // namespace pelmora
