// ThunarActions.cpp -- adding and removing one custom action in Thunar's uca.xml text.
#include "app/shell/ThunarActions.h"

#include "app/shell/DesktopQuoting.h"

namespace shell {

namespace {

// Edits Thunar's action file as plain text without parsing it, so whatever lies outside the
// touched element keeps its bytes. Adding starts by removing any element with the same id, so
// adding repeatedly leaves one copy, now placed last. Removal steps through the elements with
// FindActionStart and compares ids in the escaped form that ThunarActionXml writes. Newline is not
// counted as a blank, which lets the callers here stop at the edges of a line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Widens [start, end) to whole lines when nothing but blanks shares them, so that removing an
// element does not leave an empty line behind.
void WidenToLines(const std::string& text, size_t& start, size_t& end)
{
    size_t s = start;
    while (s > 0 && IsBlank(text[s - 1])) {
        --s;
    }
    size_t e = end;
    while (e < text.size() && IsBlank(text[e])) {
        ++e;
    }
    // Both sides must be clear, or the range stays as given and neighbours on the same line
    // survive. The newline after the element goes with it, while the one before belongs to the
    // previous line and stays.
    if ((s == 0 || text[s - 1] == '\n') && (e == text.size() || text[e] == '\n')) {
        start = s;
        end = e < text.size() ? e + 1 : e;
    }
}

// The start of the next "<action>" or "<action ...>" tag at or after `from` (not "<actions>").
size_t FindActionStart(const std::string& text, size_t from)
{
    for (size_t at = text.find("<action", from); at != std::string::npos; at = text.find("<action", at + 1)) {
        // 7 is the length of "<action". In "<actions>" the character found here is an 's', so the
        // root element is passed over.
        const size_t next = at + 7;
        if (next < text.size() && (text[next] == '>' || text[next] == ' ' || text[next] == '\t' || text[next] == '\n' ||
                                   text[next] == '\r')) {
            return at;
        }
    }
    return std::string::npos;
}

} // namespace

std::string ThunarActionXml(const std::string& uniqueId, const std::string& name, const std::string& description,
                            const std::string& icon, const std::string& command)
{
    // Without <directories/> and with no multi-file parameter the action is for one file only.
    return "<action>\n"
           "  <icon>" +
           XmlEscape(icon) +
           "</icon>\n"
           "  <name>" +
           XmlEscape(name) +
           "</name>\n"
           "  <unique-id>" +
           XmlEscape(uniqueId) +
           "</unique-id>\n"
           "  <command>" +
           XmlEscape(command) +
           "</command>\n"
           "  <description>" +
           XmlEscape(description) +
           "</description>\n"
           "  <patterns>*</patterns>\n"
           "  <audio-files/>\n"
           "  <image-files/>\n"
           "  <other-files/>\n"
           "  <text-files/>\n"
           "  <video-files/>\n"
           "</action>\n";
}

std::string RemoveThunarAction(const std::string& content, const std::string& uniqueId)
{
    // The tags are part of the search text, so the id ab does not match an element whose id is
    // abc.
    const std::string idElement = "<unique-id>" + XmlEscape(uniqueId) + "</unique-id>";
    std::string text = content;
    size_t from = 0;
    for (size_t start = FindActionStart(text, from); start != std::string::npos; start = FindActionStart(text, from)) {
        const size_t close = text.find("</action>", start);
        // An element that is never closed has no known end, so the search stops and the rest of
        // the text is kept.
        if (close == std::string::npos) {
            break;
        }
        size_t end = close + 9;
        if (text.substr(start, end - start).find(idElement) == std::string::npos) {
            // Not ours: go on behind its closing tag, 9 characters long, which keeps the loop
            // moving forward.
            from = end;
            continue;
        }
        WidenToLines(text, start, end);
        text.erase(start, end - start);
        // The text behind the erased element has moved up to start, so the search resumes there
        // and finds further copies too.
        from = start;
    }
    return text;
}

std::optional<std::string> AddThunarAction(const std::string& content, const std::string& uniqueId,
                                           const std::string& actionXml)
{
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" + actionXml + "</actions>\n";
    }
    std::string text = RemoveThunarAction(content, uniqueId);
    const size_t close = text.rfind("</actions>");
    if (close != std::string::npos) {
        size_t lineStart = close;
        while (lineStart > 0 && IsBlank(text[lineStart - 1])) {
            --lineStart;
        }
        // With the closing tag on a line of its own, the action goes in before that line's
        // indentation, which stays with the tag. Otherwise, as in "<actions></actions>", a newline
        // is put in first so the action begins on a fresh line.
        if (lineStart == 0 || text[lineStart - 1] == '\n') {
            text.insert(lineStart, actionXml);
        } else {
            text.insert(close, "\n" + actionXml);
        }
        return text;
    }
    const size_t empty = text.find("<actions/>");
    if (empty != std::string::npos) {
        // 10 is the length of "<actions/>"; the self-closed root is opened up into a pair of tags
        // around the action.
        text.replace(empty, 10, "<actions>\n" + actionXml + "</actions>");
        return text;
    }
    return std::nullopt;
}

} // namespace shell
