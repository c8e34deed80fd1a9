// Certificates are always checked: no source of the program, the helper or the core library may accept a
// certificate error or turn peer verification off.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The words that would let a connection through whatever the certificate says.
QStringList tlsRelaxations(const QString& source)
{
    static const QRegularExpression words(QStringLiteral(R"(\b(ignoreSslErrors|VerifyNone|QueryPeer)\b)"));
    QStringList found;
    QRegularExpressionMatchIterator matches = words.globalMatch(source);
    while (matches.hasNext())
        found.append(matches.next().captured(1));
    return found;
}

TEST(TlsLint, NothingRelaxesCertificateChecks)
{
    QStringList offences;
    int files = 0;
    for (const char* folder : {"Pelmora", "PelmoraCredentials", "Veltrum"}) {
        const QString root = QStringLiteral(PELMORA_SOURCE_DIR "/") + QLatin1String(folder);
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const QString& word : tlsRelaxations(QString::fromUtf8(file.readAll())))
                offences.append(QStringLiteral("%1: %2").arg(path, word));
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(offences.isEmpty()) << offences.join(QLatin1Char('\n')).toStdString();
}

TEST(TlsLint, FindsEachWayOfRelaxing)
{
    EXPECT_EQ(tlsRelaxations(QStringLiteral("reply->ignoreSslErrors();")).size(), 1);
    EXPECT_EQ(tlsRelaxations(QStringLiteral("c.setPeerVerifyMode(QSslSocket::VerifyNone);")).size(), 1);
    EXPECT_EQ(tlsRelaxations(QStringLiteral("c.setPeerVerifyMode(QSslSocket::QueryPeer);")).size(), 1);
    EXPECT_TRUE(tlsRelaxations(QStringLiteral("c.setPeerVerifyMode(QSslSocket::VerifyPeer);")).isEmpty());
}

} // namespace
