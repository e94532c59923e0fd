// What a scene file cannot hold: the values its reader would refuse.
#pragma once

#include <string>

class BaseDocument;

namespace hostscenefile {

// Empty when every value a reader of the scene file judges is one it takes;
// else the first that is not, naming its object (or tag) and where it
// stands: a NaN or an infinity in an object's matrix, rotation or scale, a
// matrix axis whose length overflows, a key's time, or a value or key of a
// plug-in's node (whose description the reader holds values to). A scene
// saved with one would not load again.
std::string UnsavableValue(const BaseDocument* doc);

}  // namespace hostscenefile
