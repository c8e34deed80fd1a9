#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

namespace pelmora {

// The main window around its content: the title the simple-mode panel and the snapshots find it by, the
// default and minimum sizes, the menu bar, the keyboard-focus scope, and the start-up tasks that live while
// it is shown. Closing hides it; it is never deleted while the program runs. Which widget fills it is up to
// the caller (setContent).
class MainWindowHost : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(bool launchCompleted READ launchCompleted WRITE setLaunchCompleted NOTIFY launchCompletedChanged)
public:
    static constexpr QSize defaultSize{1180, 760};
    static constexpr QSize minimumContentSize{860, 560};

    // `development`: the development build's title.
    explicit MainWindowHost(bool development, bool launchCompleted, QWidget* parent = nullptr);

    // "Pelmora", or "Pelmora Dev" in a development build; never translated.
    static QString title(bool development);

    // Replaces the content; the host owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // False while the launch cover hides the content; the content sets it once loading has ended.
    bool launchCompleted() const { return m_launchCompleted; }
    void setLaunchCompleted(bool completed);

    // Shows the window, brings it to the front and gives it the keyboard.
    void showMainWindow();

signals:
    void launchCompletedChanged(bool completed);
    // The window was shown, or hidden or closed, by the program or the user. Minimising is neither.
    void shown();
    void hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyLocale();

    QPointer<QWidget> m_content;
    bool m_launchCompleted;
    bool m_open = false;
};

} // namespace pelmora
