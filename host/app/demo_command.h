// The demo command: the default scene built as a user builds it, a car
// driven through it with direct inputs, its path written as a table and the
// scene saved.
#pragma once

#include <string>
#include <vector>

namespace simhost {

// demo [--out DIR] [--seconds N] [--throttle T] [--steer S]; answers the
// program's exit status.
int Demo(const std::vector<std::string>& args);

}  // namespace simhost
