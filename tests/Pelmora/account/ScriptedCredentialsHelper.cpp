// A stand-in for the credentials helper: the request's origin ("script:<name>") picks the answer. It leaves
// a file named "started" beside itself, so a test can tell whether it was ever run. The pairing record
// below is a placeholder that tests overwrite in their copy of this program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" [[gnu::used, gnu::section(".pelmora.pairing")]] const char pelmoraPairingRecord[512] =
    "SCRIPTED-PAIRING-PLACEHOLDER";

namespace {

std::string scriptedHelperDirectory()
{
    char path[4096];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0)
        return ".";
    std::string text(path, static_cast<size_t>(size));
    return text.substr(0, text.rfind('/'));
}

int answer(const char* reply, int exitCode)
{
    std::fputs(reply, stdout);
    std::fflush(stdout);
    return exitCode;
}

} // namespace

int main()
{
    if (FILE* marker = std::fopen((scriptedHelperDirectory() + "/started").c_str(), "w"))
        std::fclose(marker);
    std::string request;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        request.append(buffer, got);
    const size_t at = request.find("\"script:");
    const std::string script = at == std::string::npos ? "" : request.substr(at + 8, request.find('"', at + 8) - at - 8);

    if (script == "stored")
        return answer("{\"status\":0,\"data\":\"YWJjZA==\"}", 0);
    if (script == "no-data")
        return answer("{\"status\":0}", 0);
    if (script == "data-not-text")
        return answer("{\"status\":0,\"data\":7}", 0);
    if (script == "no-item-exit-1")
        return answer("{\"status\":-25300}", 1);
    if (script == "exit-1")
        return answer("{\"status\":0,\"data\":\"YWJjZA==\"}", 1);
    if (script == "refused")
        return answer("{\"status\":-25293}", 0);
    if (script == "silent")
        return 0;
    if (script == "array")
        return answer("[{\"status\":0}]", 0);
    if (script == "status-text")
        return answer("{\"status\":\"0\"}", 0);
    if (script == "status-half")
        return answer("{\"status\":0.5}", 0);
    if (script == "unpadded")
        return answer("{\"status\":0,\"data\":\"YWJjZA\"}", 0);
    if (script == "not-base64")
        return answer("{\"status\":0,\"data\":\"YW*jZA==\"}", 0);
    if (script == "crash")
        std::abort();
    if (script == "hang") {
        ::pause();
        return 0;
    }
    if (script == "environment") {
        // Answers with its environment's names, so a test can see what was passed.
        extern char** environ;
        std::string names;
        for (char** entry = environ; *entry; ++entry)
            names += std::string(*entry).substr(0, std::string(*entry).find('=')) + ",";
        std::string reply = "{\"status\":0,\"names\":\"" + names + "\"}";
        if (names.find("LD_") != std::string::npos)
            return answer("{\"status\":1}", 1);
        return answer(reply.c_str(), 0);
    }
    return answer("{\"status\":-50}", 1);
}
