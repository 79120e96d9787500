// PathParts.h -- the parts of a path, with '/' as the only delimiter.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr char PathDelim = '/';

std::string ExtractFilePath(std::string_view path); // folder with its final '/', or empty
std::string ExtractFileName(std::string_view path);
std::string ExtractFileDir(std::string_view path); // folder without its final '/' (kept for "/")
std::string ExtractFileExt(std::string_view path); // ".txt", or empty
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
std::string ExpandFileName(std::string_view path); // absolute, without resolving links
// Separator conversion in place, for names that pass between archives and local paths.
void ToForwardSlashes(std::string& path); // every backslash becomes '/'

} // namespace platform
