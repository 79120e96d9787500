// MimeAppsList.h -- line edits of mimeapps.list that keep every line they do not own.
#pragma once

#include <string>

namespace shell {

// The file is shared with every other application, and key-file writers such as QSettings would
// mangle its "type/subtype" keys, so these work on lines: each answers the new content and
// leaves every other line, comment and blank line as it was.

// Makes desktopId the default for mimeType: "[Default Applications]" gets mimeType=desktopId,
// "[Added Associations]" gets desktopId first in the type's list, the user's other handlers kept.
// Missing groups and lines are added.
std::string SetDefaultHandler(const std::string& content, const std::string& mimeType, const std::string& desktopId);

// Takes desktopId out of mimeType's line in both groups and drops a line that is left empty.
std::string RemoveHandler(const std::string& content, const std::string& mimeType, const std::string& desktopId);

} // namespace shell
