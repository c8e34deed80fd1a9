#pragma once

#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace pelmora::test {

// Records every URL handed to the desktop and answers `succeeds`. Installs itself as the standard
// opener for its lifetime.
class RecordingUrlOpener final : public UrlOpener {
public:
    RecordingUrlOpener() { UrlOpener::setStandard(this); }
    ~RecordingUrlOpener() override { UrlOpener::setStandard(nullptr); }
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true;
};

// A clipboard of its own that records every text put on it. Installs itself as the standard clipboard
// for its lifetime.
class RecordingClipboard final : public Clipboard {
public:
    RecordingClipboard() { Clipboard::setStandard(this); }
    ~RecordingClipboard() override { Clipboard::setStandard(nullptr); }
    void setText(const QString& text) override
    {
        written.append(text);
        current = text;
    }
    QString text() const override { return current; }
    QStringList written;
    QString current;
};

} // namespace pelmora::test
