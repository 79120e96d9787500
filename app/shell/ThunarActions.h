// ThunarActions.h -- adding and removing one custom action in Thunar's uca.xml text.
#pragma once

#include <optional>
#include <string>

namespace shell {

// Thunar reads one uca.xml, which also holds the user's own actions, so these edit the text and
// touch only the <action> element whose <unique-id> is uniqueId.

// The element of an action (indented, ending with a newline).
std::string ThunarActionXml(const std::string& uniqueId, const std::string& name, const std::string& description,
                            const std::string& icon, const std::string& command);

// `content` with any earlier copy of the action removed and actionXml added before </actions>;
// a fresh file when content is empty. Nothing when content has no <actions> element to add to,
// so that a file Thunar could not read either is left alone.
std::optional<std::string> AddThunarAction(const std::string& content, const std::string& uniqueId,
                                           const std::string& actionXml);

// `content` without the action (unchanged when it has none).
std::string RemoveThunarAction(const std::string& content, const std::string& uniqueId);

} // namespace shell
