// Writes "name-rules.json": for every code point whose full Unicode case folding (ICU, default
// folding, not the Turkic one) differs from itself, the folded text. Run once; the output is committed
// and never regenerated for a shipped build, because stored name keys depend on it.
//
//   cmake --build build --target veltrum_generate_name_rules
//   build/Veltrum/resources/veltrum_generate_name_rules > Veltrum/resources/name-rules.json

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <string>

namespace {

void appendUtf8(std::string& out, UChar32 c)
{
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, std::size_t(length));
}

// JSON string contents: quotes, backslashes and control characters escaped, everything else raw UTF-8.
void appendJsonString(std::string& out, const UChar* text, int32_t length)
{
    out += '"';
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text, i, length, c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            appendUtf8(out, c);
        }
    }
    out += '"';
}

} // namespace

int main()
{
    std::string out = "{\n  \"caseFold\": {";
    bool first = true;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c))
            continue;
        UChar source[2];
        int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, c);
        UChar folded[32];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t foldedLength = u_strFoldCase(folded, 32, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "folding U+%04X failed: %s\n", unsigned(c), u_errorName(status));
            return 1;
        }
        if (foldedLength == sourceLength && u_strncmp(folded, source, sourceLength) == 0)
            continue;
        out += first ? "\n    " : ",\n    ";
        first = false;
        appendJsonString(out, source, sourceLength);
        out += ": ";
        appendJsonString(out, folded, foldedLength);
    }
    out += "\n  },\n  \"unicodeVersion\": \"";
    out += U_UNICODE_VERSION;
    out += "\"\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
