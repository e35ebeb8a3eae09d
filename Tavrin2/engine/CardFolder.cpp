/*
 * Creates each missing folder that comes before a slash in a path; a last part without a slash
 * after it is taken as a file name and not created.
 */
#include "CardFolder.h"

#include <sys/stat.h>

#include <cerrno>

bool CreateFolderPath(const std::string& given)
{
    std::string path = given;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == '/')
            continue;
        std::string folder = path.substr(0, i);
        if (mkdir(folder.c_str(), 0755) == 0)
            continue;
        if (errno != EEXIST)
            return false;
        // An existing name is accepted only if it is a folder.
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}
