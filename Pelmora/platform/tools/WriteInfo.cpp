// Writes the build's Info.json: pelmora_write_info <output> Key=Value...
// Every value is text; an empty value leaves its key out. The file is written through the JSON writer so
// that any character a cache variable holds comes out properly escaped.

#include "support/Files.h"
#include "support/Json.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: pelmora_write_info <output> Key=Value...\n", stderr);
        return 2;
    }
    using veltrum::JSON;
    JSON::Object info;
    for (int i = 2; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            std::fprintf(stderr, "pelmora_write_info: not Key=Value: %s\n", argv[i]);
            return 2;
        }
        const QString value = argument.mid(equals + 1);
        if (!value.isEmpty())
            info.insert(argument.left(equals), JSON(value));
    }
    try {
        QByteArray bytes = JSON(std::move(info)).pretty();
        bytes.append('\n');
        const QString output = QString::fromLocal8Bit(argv[1]);
        // Left alone when unchanged, so nothing that embeds it is rebuilt.
        if (veltrum::Files::readIfExists(output) != bytes)
            veltrum::Files::writeAtomically(output, bytes);
    } catch (const veltrum::Error& error) {
        std::fprintf(stderr, "pelmora_write_info: %s\n", error.what());
        return 1;
    }
    return 0;
}
