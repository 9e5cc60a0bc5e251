#include "FolderTree.h"

#include "PathChecks.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

bool CreateFolderTree(const std::string& path)
{
    // A folder path given with backslashes means nested folders, even though a Linux
    // file name may hold one.
    std::string copy = path;
    for (char& c : copy)
        if (c == '\\')
            c = '/';

    // The end of every component: the prefixes to create, shortest first.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i <= copy.size(); ++i)
        if ((i == copy.size() || copy[i] == '/') && copy[i - 1] != '/')
            cuts.push_back(i);
    if (cuts.empty())
        return !copy.empty() && IsFolder(copy); // "/" or "//"

    // Try the whole path first; on a missing parent step back one component, then
    // come forward again once it exists.
    std::size_t k = cuts.size() - 1;
    for (;;) {
        const std::string prefix = copy.substr(0, cuts[k]);
        if (::mkdir(prefix.c_str(), 0777) != 0) {
            if (errno == ENOENT) {
                if (k == 0)
                    return false;
                --k;
                continue;
            }
            if (errno != EEXIST || !IsFolder(prefix))
                return false;
        }
        if (k == cuts.size() - 1)
            return true;
        ++k;
    }
}
