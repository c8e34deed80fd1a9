// Prints, as one JSON object on standard output, what the platform layer finds for this executable:
// its bundle information, its build identity and the resource folders. Process tests copy this program to where they
// want it to look.

#include "platform/BuildIdentity.h"
#include "platform/BundleInfo.h"
#include "platform/Resources.h"
#include "support/Json.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using veltrum::JSON;
    JSON::Object out;
    const pelmora::BundleInfo& info = pelmora::BundleInfo::main();
    out.insert(QStringLiteral("info"), JSON(info.dictionary()));
    out.insert(QStringLiteral("isDevelopment"), JSON(pelmora::BuildIdentity::isDevelopment(info)));
    out.insert(QStringLiteral("credentialService"), JSON(pelmora::BuildIdentity::credentialService(info)));
    out.insert(QStringLiteral("resourcesRoot"), JSON(pelmora::Resources::root()));
    out.insert(QStringLiteral("fileRoot"), JSON(pelmora::Resources::fileRoot()));
    const QByteArray text = JSON(out).data();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
