// CliWithSystemFolder.cpp -- larkot-cli for the tests: the same program, with its system settings
// folder taken from LARKOT_TEST_SYSCONF_DIR so that a test can put one in a temporary folder.
#include "app/cli/Cli.h"
#include "platform/SettingsFiles.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* folder = std::getenv("LARKOT_TEST_SYSCONF_DIR");
    const platform::TScopedSystemSettingsFolder use(folder ? folder : "");
    return RunCli(argc, argv);
}
