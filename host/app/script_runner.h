// The run command: a scripted session, one step a line, that drives a scene
// as a user does in the editor.
#pragma once

#include <string>
#include <vector>

namespace simhost {

// run SCRIPT: the steps in order, stopping at the first that fails (its
// line named); answers the program's exit status.
int RunScript(const std::vector<std::string>& args);

}  // namespace simhost
