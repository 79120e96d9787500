// main.cpp -- larkot-cli: the command line over the package operations.
#include "app/cli/Cli.h"
#include "package/TTempArchive.h"
#include "platform/Process.h"

int main(int argc, char** argv)
{
    platform::DisableCoreDumps();
    // Whatever follows, even only a help text or a refused login: what a killed run left goes now.
    SweepStaleTempArchives();
    return RunCli(argc, argv);
}
