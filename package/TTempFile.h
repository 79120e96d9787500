// TTempFile.h -- deletes a temporary file when it leaves scope, also on a throw.
#pragma once

#include "platform/Files.h"

#include <string>

class TTempFile
{
public:
    explicit TTempFile(std::string path) : FPath(std::move(path)) {}
    ~TTempFile() { Delete(); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    const std::string& Path() const { return FPath; }
    void Delete()
    {
        if (!FPath.empty()) {
            platform::DeleteFile(FPath);
        }
    }

private:
    std::string FPath;
};
