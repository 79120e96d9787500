// main.cpp -- larkot-cli: the command line over the package operations.
#include "app/cli/Cli.h"

int main(int argc, char** argv) { return RunCli(argc, argv); }
