/*
 * Runs a program until it ends or a time limit passes, and turns what it printed into values a
 * test can compare. runProgram fills a HelperRun, status() reads its number through reply(), and
 * describe() puts the run on one line for failure messages. helperRequest builds the JSON text to
 * pass as input.
 */
#include "HelperRuns.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>

namespace pelmora::test {

std::optional<QJsonObject> HelperRun::reply() const
{
    // The parser skips white space after the object, so a final newline has to be refused here.
    if (output.endsWith('\n'))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> HelperRun::status() const
{
    const std::optional<QJsonObject> object = reply();
    if (!object)
        return std::nullopt;
    const QJsonValue status = object->value(QStringLiteral("status"));
    // A fraction fails this comparison: for 1.5, toInteger() falls back to 0, and 1.5 is not 0.
    if (!status.isDouble() || status.toDouble() != double(status.toInteger()))
        return std::nullopt;
    return status.toInteger();
}

std::string HelperRun::describe() const
{
    return QStringLiteral("finished %1, exit %2, %3 ms, output \"%4\", errors \"%5\"")
        .arg(finished)
        .arg(exitCode)
        .arg(elapsedMs)
        .arg(QString::fromUtf8(output.left(300)), QString::fromUtf8(errors.left(300)))
        .toStdString();
}

HelperRun runProgram(const QString& program, const QStringList& arguments, const std::optional<QByteArray>& input,
                     const QProcessEnvironment& environment, int timeoutMs)
{
    HelperRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        run.errors = process.errorString().toUtf8();
        return run;
    }
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    // A crash counts as not finished, even within the time limit.
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.elapsedMs = timer.elapsed();
    // A program past its limit is killed before the streams are read, so the run still holds what
    // it wrote until then.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

QByteArray helperRequest(const QString& operation, const QString& origin, const std::optional<QByteArray>& data)
{
    QJsonObject request{{QStringLiteral("operation"), operation}, {QStringLiteral("origin"), origin}};
    if (data)
        request.insert(QStringLiteral("data"), QString::fromLatin1(data->toBase64()));
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

} // namespace pelmora::test
