// Where the running program lives, in UTF-8.
#pragma once

#include <string>

namespace platform {

// The directory of the process's executable, with its trailing separator.
std::string ExecutableDirectory();
// The executable's file name without its extension: the application's title in message boxes.
std::string ExecutableTitle();
// The user's folder for the local data of applications, with its trailing separator; empty when
// there is none.
std::string LocalDataDirectory();

} // namespace platform
