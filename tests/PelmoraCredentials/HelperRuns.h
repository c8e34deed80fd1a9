#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::test {

// One finished run of a program that ends in a helper's reply.
struct HelperRun {
    bool finished = false; // within the time limit, by exiting
    int exitCode = -1;
    QByteArray output; // everything on standard output
    QByteArray errors;
    qint64 elapsedMs = 0;

    // The reply when the output is exactly one JSON object, without a newline; nothing otherwise.
    std::optional<QJsonObject> reply() const;
    // The reply's integer status; nothing when there is none.
    std::optional<qint64> status() const;
    std::string describe() const;
};

// Starts program with arguments, writes input and closes it (unless input is nothing: then the input stays
// open until the program has ended), and waits up to timeoutMs.
HelperRun runProgram(const QString& program, const QStringList& arguments, const std::optional<QByteArray>& input,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     int timeoutMs = 30000);

// The request texts.
QByteArray helperRequest(const QString& operation, const QString& origin,
                         const std::optional<QByteArray>& data = std::nullopt);

} // namespace pelmora::test
