// IniFile.h -- a settings file read and written with Windows INI semantics.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Sections and keys match without regard to ASCII case; a value is the raw text after the
// first '=' with surrounding blanks trimmed. Every call reads the file anew; a write changes
// the one line in place and keeps every other line (comments, blank lines, unknown keys);
// a missing file or section is created (with newFileMode). A leading UTF-8 byte-order mark is
// tolerated and kept. A write replaces the whole file at once (see TFileReplacement), keeping
// its mode: the name given, or the file a link there names when no one but the user or root can
// change the link and the way to that file (SettingsWriteTarget); any other link is refused.
class TIniFile
{
public:
    explicit TIniFile(std::string fileName, unsigned newFileMode = 0644)
        : FFileName(std::move(fileName)), FNewFileMode(newFileMode)
    {
    }

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal, or hexadecimal with "0x" or "$"; anything unparsable gives def.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // False when the file cannot be written, or is there but cannot be read, or its folder
    // cannot be written, or it is a link that is refused (errno EPERM, LinkRefused()); the file is
    // then as it was.
    [[nodiscard]] bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    [[nodiscard]] bool WriteInteger(const std::string& section, const std::string& key, int value);
    [[nodiscard]] bool WriteBool(const std::string& section, const std::string& key, bool value);

    // The file the last successful write replaced: FileName(), or the file its link names.
    const std::string& WrittenFile() const { return FWritten; }
    // Whether the last write was refused because the name is a link another user could steer.
    bool LinkRefused() const { return FLinkRefused; }

    // Parses an integer as ReadInteger does; false when it does not parse.
    static bool ParseInteger(const std::string& text, int& value);
    // Parses INI text from memory (for the fuzzer and tests): the value of section/key, if any.
    static bool Lookup(const std::string& content, const std::string& section, const std::string& key,
                       std::string& value);

private:
    std::string FFileName;
    unsigned FNewFileMode;
    std::string FWritten;
    bool FLinkRefused = false;
};

} // namespace platform
