// CliBench.cpp -- a runnable copy of larkot-cli with its own settings and temporary folder.
#include "reliability/CliBench.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace reliability {

TCliBench::TCliBench()
{
    Cli = FDir / "larkot-cli";
    fs::copy_file(BinaryDir() + "/app/larkot-cli", Cli);
    const TCommandResult hash = Run({Cli, "hash"}, std::string(CliPassword) + "\n");
    WriteFile(FDir / "larkot.ini", "[Password]\nhash=" + hash.Output.substr(0, hash.Output.find('\n')) + "\n");
    Source = FDir / "report.bin";
    WriteFile(Source, RandomBytes(200000, 11));
    Tmp = FDir.Mkdir("tmp");
}

TCommandResult TCliBench::RunWith(const std::vector<std::string>& prefix, const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = prefix;
    argv.push_back(Cli);
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, "", {"LARKOT_PASSWORD=" + std::string(CliPassword), "TMPDIR=" + Tmp, "LC_ALL=C.UTF-8"});
}

int TCliBench::PlaintextLeft() const
{
    int left = 0;
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(Tmp, ec)) {
        const std::string name = item.path().filename();
        const bool reservation =
            name.size() > 4 && name[0] == '~' && name.ends_with(".tmp") && fs::file_size(item) == 0;
        if (item.is_regular_file() && !reservation) {
            ++left;
        }
    }
    return left;
}

void TCliBench::ClearTmp() const
{
    std::error_code ec;
    fs::remove_all(Tmp, ec);
    fs::create_directory(Tmp, ec);
}

void TCliBench::OpenTo(unsigned uid, unsigned gid) const
{
    // The bench folder itself is 0700 (mkdtemp); the user needs to pass through it and read the
    // program, its settings and the sources, and owns only the temporary folder.
    chmod(FDir.Path().c_str(), 0755);
    for (const auto& item : fs::directory_iterator(FDir.Path())) {
        if (item.is_regular_file()) {
            chmod(item.path().c_str(), 0755);
        }
    }
    if (chown(Tmp.c_str(), uid, gid) != 0) {
        chmod(Tmp.c_str(), 01777);
    }
}

bool CanDropPrivileges() { return geteuid() == 0 && HaveProgram("setpriv"); }

} // namespace reliability
