// StatConversion.h -- inside the platform library only: a stat record in the program's terms.
#pragma once

#include "platform/FileStatus.h"

#include <sys/stat.h>

namespace platform {

TFileStatus FileStatusFromStat(const struct stat& st);

} // namespace platform
