// CliWithSystemFolder.cpp -- built with larkot-cli's own main() into larkot-cli-sysconf-test: the
// same program, with its system settings folder taken from LARKOT_TEST_SYSCONF_DIR so that a test
// can put one in a temporary folder.
#include "platform/SettingsFiles.h"

#include <cstdlib>

namespace {

const char* TestFolder()
{
    const char* folder = std::getenv("LARKOT_TEST_SYSCONF_DIR");
    return folder ? folder : "";
}

// Set before main() runs; an unset or empty variable leaves the build's folder.
const platform::TScopedSystemSettingsFolder UseTestFolder(TestFolder());

} // namespace
