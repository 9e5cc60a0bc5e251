#include "FolderTree.h"

#include "PathChecks.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

bool CreateFolderTree(const std::string& path)
{
    // The end of every component: the prefixes to create, shortest first. Only '/'
    // separates: a backslash is an ordinary character of a Linux file name.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i <= path.size(); ++i)
        if ((i == path.size() || path[i] == '/') && path[i - 1] != '/')
            cuts.push_back(i);
    if (cuts.empty())
        return !path.empty() && IsFolder(path); // "/" or "//"

    // Try the whole path first; on a missing parent step back one component, then
    // come forward again once it exists.
    std::size_t k = cuts.size() - 1;
    for (;;) {
        const std::string prefix = path.substr(0, cuts[k]);
        if (::mkdir(prefix.c_str(), 0777) != 0) {
            if (errno == ENOENT) {
                if (k == 0)
                    return false;
                --k;
                continue;
            }
            if (errno != EEXIST)
                return false;
            if (!IsFolder(prefix)) {
                errno = ENOTDIR; // a file holds the name
                return false;
            }
        }
        if (k == cuts.size() - 1)
            return true;
        ++k;
    }
}
