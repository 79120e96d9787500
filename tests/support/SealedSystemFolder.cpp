// SealedSystemFolder.cpp -- the system settings folder of every test program: the one that
// tests/sealed makes for each test (LARKOT_TEST_SYSCONF_DIR), or else a folder that is never there,
// so that no test reads the machine's own larkot.ini. A test that lays out a system folder of its
// own still points SystemSettingsFolder() there with a TScopedSystemSettingsFolder. The sessions'
// runtime folders (/run/user) are out of reach the same way: a test that needs one makes its own
// and points a TScopedSessionRuntimeRoot there.
#include "platform/SettingsFiles.h"
#include "platform/TempFolder.h"

#include <cstdlib>
#include <string>

namespace {

std::string SealedFolder()
{
    const char* folder = std::getenv("LARKOT_TEST_SYSCONF_DIR");
    return folder && *folder ? folder : "/nonexistent/larkot-test-sysconf";
}

const platform::TScopedSystemSettingsFolder UseSealedFolder(SealedFolder());
const platform::TScopedSessionRuntimeRoot UseNoRuntimeFolders("/nonexistent/larkot-test-runtime");

} // namespace
