// The commands that open a scene file and read it: play (a table of the
// frames), render (a picture of one frame) and params (the attribute
// manager's entries). Each takes the arguments after SCENE and answers the
// program's exit status.
#pragma once

#include <string>
#include <vector>

#include "host_scene.h"

namespace simhost {

int Play(BaseDocument* doc, const std::vector<std::string>& args);
int Render(BaseDocument* doc, const std::vector<std::string>& args);
// The attribute manager's entries of each named object or tag.
int Params(BaseDocument* doc, const std::vector<std::string>& names);

}  // namespace simhost
