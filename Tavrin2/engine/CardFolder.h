// Folders for the card's files and the exports.
#pragma once

#include <string>

// Creates every folder of path up to its last separator ('/', or '\' which
// stands for '/'); existing folders are kept. False when one cannot be made
// or a name on the way is not a folder.
bool CreateFolderPath(const std::string& path);
