// FileLists.h -- the one wording of every counted list of files in a message: "2 filer fikk nytt
// navn ...: a ble til b, c ble til d." and "1 fil kunne ikke pakkes: x (ingen lesetilgang)."
#pragma once

#include <string>
#include <vector>

#include "zip/builder/TZipOptions.h"

// The count, `one` or `many` after it, the items (each already worded) separated by ", ", at most
// ten of them and " og N til" for the rest, and a full stop. Empty for no items.
std::string CountedFilesText(const std::vector<std::string>& items, const char* one, const char* many);

// "<source> ble til <new name>" for each file that got another name than its own.
std::vector<std::string> RenamedItems(const std::vector<TRenamedFile>& renamed);

// "<file> (<why>)" for each file the packing could not take whole.
std::vector<std::string> MissedItems(const std::vector<TMissedFile>& missed);
