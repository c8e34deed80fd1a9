#pragma once

#include "TestEnvironment.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::test {

// This build installed with `cmake --install` into a fresh prefix, `folder` below a temporary folder (by
// default one whose name holds blanks).
class InstalledTree {
public:
    explicit InstalledTree(const QString& folder = QStringLiteral("Pelmora install/with blanks"));
    bool installed() const { return m_installed; }
    const QString& installLog() const { return m_log; }
    const QString& prefix() const { return m_prefix; }
    QString path(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }

private:
    TempDir m_dir;
    QString m_prefix;
    bool m_installed = false;
    QString m_log;
};

// The keys of a desktop entry's [Desktop Entry] group, their values with the string escapes undone.
QMap<QString, QString> readDesktopEntry(const QString& file);
// The arguments of an Exec value, quoting and %% undone; nothing when it is malformed.
std::optional<QStringList> execArguments(const QString& exec);
// The class part of an X window's WM_CLASS.
std::optional<QString> windowClass(const QString& windowId);

} // namespace pelmora::test
