// KdeServiceMenu.h -- a Dolphin service menu read as KDE reads it (KConfig and KFileItemActions):
// which files its actions are offered on. KConfig reads a plain list key such as
// ExcludeServiceTypes as a comma list ("\," for a comma in an item); MimeType, an XDG key, is a
// ";" list. Only what decides the offer is read.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kde_test {

// The groups of a KConfig file: [group] -> key -> value, localised keys ("Name[en]") left out.
inline std::map<std::string, std::map<std::string, std::string>> ReadKConfig(const std::string& text)
{
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::istringstream in(text);
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        if (key.find('[') != std::string::npos) {
            continue;
        }
        size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ') {
            ++start;
        }
        groups[group][key] = line.substr(start);
    }
    return groups;
}

// KConfigGroup::readEntry(key, QStringList): split at every "," not escaped as "\,".
inline std::vector<std::string> CommaList(const std::string& value)
{
    std::vector<std::string> items;
    if (value.empty()) {
        return items;
    }
    std::string item;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ',') {
            item += ',';
            ++i;
        } else if (value[i] == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += value[i];
        }
    }
    items.push_back(item);
    return items;
}

// KDesktopFile's XDG list: split at ";", the empty item after a last ";" dropped.
inline std::vector<std::string> XdgList(const std::string& value)
{
    std::vector<std::string> items;
    std::string item;
    for (const char c : value) {
        if (c == ';') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) {
        items.push_back(item);
    }
    return items;
}

// Whether Dolphin offers the service menu's actions on one selected item of MIME type `mime`
// (`folder` for a directory): a type of MimeType matches ("all/allfiles" every file, "all/all"
// everything), none of ExcludeServiceTypes is the item's, and one item is within
// X-KDE-MaxNumberOfUrls.
inline bool OffersOn(const std::string& serviceMenu, const std::string& mime, bool folder)
{
    auto groups = ReadKConfig(serviceMenu);
    auto& entry = groups["Desktop Entry"];
    if (entry["Type"] != "Service" || XdgList(entry["Actions"]).empty()) {
        return false;
    }
    bool matched = false;
    for (const std::string& type : XdgList(entry["MimeType"])) {
        matched = matched || type == mime || type == "all/all" || (type == "all/allfiles" && !folder);
    }
    for (const std::string& excluded : CommaList(entry["ExcludeServiceTypes"])) {
        matched = matched && excluded != mime;
    }
    const std::string max = entry["X-KDE-MaxNumberOfUrls"];
    return matched && (max.empty() || std::stoi(max) >= 1);
}

} // namespace kde_test
