// Where the running program lives.
#pragma once

#include <string>

namespace platform {

// The directory of the process's executable, with its trailing separator.
std::string ExecutableDirectory();

} // namespace platform
