// MimeAppsList.cpp -- line edits of mimeapps.list that keep every line they do not own.
#include "app/shell/MimeAppsList.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace shell {

namespace {

// Edits the text of a mimeapps.list in memory, line by line, and does no file access. The public
// functions split the content into lines, work on those and, except for the lookup, join them
// again. EditKey does the walk through a group for the edits of single types: it finds the key's
// lines in file order and leaves the decision on each to a callback, which may carry state from
// one line to the next. Lines are stored untrimmed and a missing final newline is remembered, so
// content that needs no change comes back byte for byte.
constexpr std::string_view DefaultGroup = "Default Applications";
constexpr std::string_view AddedGroup = "Added Associations";

struct TLines
{
    // Held without the '\n'; a '\r' before it stays part of the line.
    std::vector<std::string> Items;
    // Tells "a\nb" from "a\nb\n", which both split into the items a and b.
    bool EndsWithNewline = true;
};

TLines SplitLines(const std::string& content)
{
    TLines lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            lines.Items.push_back(content.substr(start));
            lines.EndsWithNewline = false;
            break;
        }
        lines.Items.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const TLines& lines)
{
    std::string out;
    for (size_t i = 0; i < lines.Items.size(); ++i) {
        out += lines.Items[i];
        if (i + 1 < lines.Items.size() || lines.EndsWithNewline) {
            out += '\n';
        }
    }
    return out;
}

std::string_view Trim(std::string_view text)
{
    // Including '\r' lets headers and keys match in files with CRLF line ends.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Deliberately looser than IsHeaderOf: a line that starts with '[' ends the current group even
// when its closing bracket is absent, so edits do not run on into what follows.
bool IsGroupHeader(std::string_view line)
{
    const std::string_view t = Trim(line);
    return !t.empty() && t.front() == '[';
}

bool IsHeaderOf(std::string_view line, std::string_view group)
{
    const std::string_view t = Trim(line);
    // The two extra characters are the brackets. The length is compared first, so front and back
    // are not called on an empty view.
    return t.size() == group.size() + 2 && t.front() == '[' && t.back() == ']' && t.substr(1, group.size()) == group;
}

// The value of a "key=value" line for `key`, or nothing for other lines and comments.
std::optional<std::string> ValueFor(std::string_view line, std::string_view key)
{
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == '#') {
        return std::nullopt;
    }
    const size_t eq = t.find('=');
    // Only the first '=' separates, so the value may contain more of them. "text/plain =
    // a.desktop" gives a.desktop for the key text/plain, and "text/plain=" gives an empty string,
    // which is not the same as no match.
    if (eq == std::string_view::npos || Trim(t.substr(0, eq)) != key) {
        return std::nullopt;
    }
    return std::string(Trim(t.substr(eq + 1)));
}

std::vector<std::string> SplitList(const std::string& value)
{
    std::vector<std::string> items;
    size_t start = 0;
    // After the last piece start becomes size() + 1, which ends the loop. "a;b;" yields a, b and
    // an empty piece that is dropped, so the trailing semicolon does not become an item.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) {
            end = value.size();
        }
        const std::string_view item = Trim(std::string_view(value).substr(start, end - start));
        if (!item.empty()) {
            items.emplace_back(item);
        }
        start = end + 1;
    }
    return items;
}

std::string JoinList(const std::vector<std::string>& items, bool trailingSemicolon)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ';';
        }
        out += items[i];
    }
    if (trailingSemicolon && !items.empty()) {
        out += ';';
    }
    return out;
}

// Hands every line of `group` (all its sections, should it appear twice) that sets `key` to
// `edit`, which answers the replacement value or nothing to drop the line. When the group has
// no such line and `added` gives a value, a line is appended to the group, or the group to the file.
void EditKey(TLines& lines, std::string_view group, const std::string& key,
             const std::function<std::optional<std::string>(const std::string&)>& edit,
             const std::optional<std::string>& added)
{
    std::vector<std::string>& items = lines.Items;
    bool inGroup = false;
    // Tracks the group's first section only. Later sections are still edited, but a new line is
    // placed in the first.
    bool inFirstSection = false;
    bool found = false;
    bool haveGroup = false;
    size_t insertAt = items.size();
    for (size_t i = 0; i < items.size();) {
        if (IsGroupHeader(items[i])) {
            inGroup = IsHeaderOf(items[i], group);
            inFirstSection = inGroup && !haveGroup;
            if (inFirstSection) {
                haveGroup = true;
                // A section with no lines yet takes the new line directly under its header.
                insertAt = i + 1;
            }
            ++i;
            continue;
        }
        if (!inGroup) {
            ++i;
            continue;
        }
        // A new line goes after the section's last line, before the blank lines that part it
        // from the next group.
        if (inFirstSection && !Trim(items[i]).empty()) {
            insertAt = i + 1;
        }
        const std::optional<std::string> value = ValueFor(items[i], key);
        if (!value) {
            ++i;
            continue;
        }
        found = true;
        const std::optional<std::string> replacement = edit(*value);
        if (replacement) {
            // An unchanged value leaves the line untouched, with its blanks around '='; only a
            // real change rewrites it in the plain key=value form.
            if (*replacement != *value) {
                items[i] = key + "=" + *replacement;
            }
            ++i;
        } else {
            // The next line moves into slot i, so i must not advance. insertAt may be out of date
            // after this, but found is set by now and nothing will be inserted.
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (found || !added) {
        return;
    }
    const std::string line = key + "=" + *added;
    if (haveGroup) {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
        // When the new line becomes the last one it gets a final newline, even if the file had
        // none before.
        if (insertAt == items.size() - 1) {
            lines.EndsWithNewline = true;
        }
        return;
    }
    // Parts the new group from the text above with one blank line, unless the file is empty or
    // already ends in a blank line.
    if (!items.empty() && !Trim(items.back()).empty()) {
        items.emplace_back();
    }
    items.push_back("[" + std::string(group) + "]");
    items.push_back(line);
    lines.EndsWithNewline = true;
}

} // namespace

std::string SetDefaultHandler(const std::string& content, const std::string& mimeType, const std::string& desktopId)
{
    TLines lines = SplitLines(content);
    // A later duplicate line would win over ours, so the first one takes the value and the rest go.
    bool first = true;
    EditKey(
        lines, DefaultGroup, mimeType,
        [&](const std::string&) -> std::optional<std::string> {
            if (!first) {
                return std::nullopt;
            }
            first = false;
            return desktopId;
        },
        desktopId);

    // Rewriting takes two passes over the added group. The first only collects, because the line
    // that is rewritten comes before any duplicates whose handlers it has to take in. With the
    // lines "b;a;" and "c;" and the new handler a, the list grows to a, b, c, and the second pass
    // leaves the single line "a;b;c;".
    std::vector<std::string> handlers{desktopId};
    EditKey(
        lines, AddedGroup, mimeType,
        [&](const std::string& value) -> std::optional<std::string> {
            for (const std::string& id : SplitList(value)) {
                if (std::find(handlers.begin(), handlers.end(), id) == handlers.end()) {
                    handlers.push_back(id);
                }
            }
            return value;
        },
        std::nullopt);
    // The first EditKey call may have cleared the flag; without this reset the first added line
    // would be dropped as a duplicate.
    first = true;
    EditKey(
        lines, AddedGroup, mimeType,
        [&](const std::string&) -> std::optional<std::string> {
            if (!first) {
                return std::nullopt;
            }
            first = false;
            return JoinList(handlers, true);
        },
        JoinList(handlers, true));
    return JoinLines(lines);
}

std::string RemoveHandler(const std::string& content, const std::string& mimeType, const std::string& desktopId)
{
    TLines lines = SplitLines(content);
    const auto without = [&](const std::string& value) -> std::optional<std::string> {
        std::vector<std::string> items = SplitList(value);
        if (std::find(items.begin(), items.end(), desktopId) == items.end()) {
            // Handing the value back as it came makes EditKey keep the line exactly, even when its
            // list has odd spacing.
            return value;
        }
        items.erase(std::remove(items.begin(), items.end(), desktopId), items.end());
        if (items.empty()) {
            return std::nullopt;
        }
        // Keeps the line's own style: taking a out of "a;b;" gives "b;", and out of "a;b" gives
        // "b".
        return JoinList(items, !value.empty() && value.back() == ';');
    };
    EditKey(lines, DefaultGroup, mimeType, without, std::nullopt);
    EditKey(lines, AddedGroup, mimeType, without, std::nullopt);
    return JoinLines(lines);
}

std::optional<std::string> DefaultHandler(const std::string& content, const std::string& mimeType)
{
    TLines lines = SplitLines(content);
    std::optional<std::string> found;
    // Uses the editor as a reader: each value is returned unchanged and the lines are thrown away
    // afterwards. Passing no value to add keeps a missing key from being created.
    EditKey(
        lines, DefaultGroup, mimeType,
        [&](const std::string& value) -> std::optional<std::string> {
            if (!found) {
                found = value;
            }
            return value;
        },
        std::nullopt);
    return found;
}

std::string RestoreDefaultHandler(const std::string& content, const std::string& mimeType, const std::string& value)
{
    TLines lines = SplitLines(content);
    // The callback changes nothing, but a matching line marks the key as found, and that alone
    // keeps value from being added.
    EditKey(
        lines, DefaultGroup, mimeType, [](const std::string& kept) -> std::optional<std::string> { return kept; },
        value);
    return JoinLines(lines);
}

std::string RemoveEmptyGroups(const std::string& content)
{
    TLines lines = SplitLines(content);
    std::vector<std::string>& items = lines.Items;
    for (size_t i = 0; i < items.size();) {
        if (!IsHeaderOf(items[i], DefaultGroup) && !IsHeaderOf(items[i], AddedGroup)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // Stops at the first line with content, at the next header or at the end of the file.
        // Comments count as content, so a group that holds only a comment is kept.
        while (end < items.size() && !IsGroupHeader(items[end]) && Trim(items[end]).empty()) {
            ++end;
        }
        if (end < items.size() && !IsGroupHeader(items[end])) {
            i = end; // the group holds a line
            continue;
        }
        size_t start = i;
        if (start > 0 && Trim(items[start - 1]).empty()) {
            --start;
        }
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(start),
                    items.begin() + static_cast<std::ptrdiff_t>(end));
        // The line after the removed range now sits at start and is examined next, so two empty
        // groups in a row both go.
        i = start;
    }
    if (items.empty()) {
        return "";
    }
    return JoinLines(lines);
}

} // namespace shell
