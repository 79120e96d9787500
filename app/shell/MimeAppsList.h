// MimeAppsList.h -- line edits of mimeapps.list that keep every line they do not own.
#pragma once

#include <optional>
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

// The value of mimeType's first line in "[Default Applications]", if there is one.
std::optional<std::string> DefaultHandler(const std::string& content, const std::string& mimeType);

// Gives mimeType the default `value` again when "[Default Applications]" has no line for it; a
// line that is there stays as it is.
std::string RestoreDefaultHandler(const std::string& content, const std::string& mimeType, const std::string& value);

// Drops the "[Default Applications]" and "[Added Associations]" groups that hold no line but blank
// ones, with the blank line that parts them from the group before.
std::string RemoveEmptyGroups(const std::string& content);

} // namespace shell
