#include "shell/services/LadeUebersetzung.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Translator.h"

namespace qav::shell {

namespace {

bool validUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if (((unsigned char)s[i + k] >> 6) != 0x2)
                return false;
        i += n;
    }
    return true;
}

// A line of a file written in the Windows code page: each byte above 127 is the
// character the file notation gives its code.
std::string fromWindowsCodePage(std::string_view s)
{
    std::string out;
    for (char ch : s) {
        unsigned char c = (unsigned char)ch;
        out += c < 0x80 ? std::string(1, ch) : unescapeTranslationText("<" + std::to_string(c) + ">");
    }
    return out;
}

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// The file's lines, each without line end and trailing blanks and with its escapes
// replaced. error receives the system's text of a failure.
ReadResult readTranslationLines(const std::string& fileName, std::vector<std::string>& lines, std::string& error)
{
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return ReadResult::OpenFailed;
    }
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, file)) >= 0) {
        std::string_view line(buffer, size_t(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        std::string text = clip(line);
        if (!validUtf8(text))
            text = fromWindowsCodePage(text);
        lines.push_back(unescapeTranslationText(text));
    }
    ReadResult result = ReadResult::Ok;
    if (std::ferror(file)) {
        error = std::strerror(errno);
        result = ReadResult::ReadFailed;
    }
    std::free(buffer);
    std::fclose(file);
    return result;
}

// Reads one file, showing its failure; false when nothing may be loaded.
bool readOrReport(const std::string& fileName, std::vector<std::string>& lines)
{
    std::string error;
    switch (readTranslationLines(fileName, lines, error)) {
    case ReadResult::Ok: return true;
    case ReadResult::OpenFailed: Message("Error opening translation file:|" + error); return false;
    case ReadResult::ReadFailed: Message("Error reading translation file:|" + error); return true;
    }
    return true;
}

} // namespace

void LadeUebersetzung(const std::string& sourceFile, const std::string& targetFile)
{
    std::vector<std::string> sources, targets;
    if (!readOrReport(sourceFile, sources) || !readOrReport(targetFile, targets))
        return;
    // Target lines beyond the source lines are not used; source lines beyond the target
    // lines have no translation.
    for (size_t i = 0; i < sources.size() && i < targets.size(); ++i)
        if (!sources[i].empty() && !targets[i].empty() && sources[i] != targets[i])
            AppTranslator().addTranslation(sources[i], targets[i]);
}

} // namespace qav::shell
