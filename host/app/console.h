// How simhost speaks on its terminal: the lines it prints, its failures on
// the error output, and the scene a command plays named in what it says.
#pragma once

#include <string>

namespace simhost {

// Lines as simhost prints them: long words cut, and no byte a terminal would
// act on (a name or a file name may hold any); the breaks between the lines
// (a message and the usage after it) are kept.
std::string Printed(const std::string& lines);

// Prints msg on the error output as simhost's failure; returns 1, the
// status of a failed command.
int Fail(const std::string& msg);

// The scene file a command plays, named in what it says of the scene: runs
// side by side share one terminal.
extern std::string g_scene;
// "SCENE: " to begin what a command says of the scene; empty when none.
std::string InScene();

}  // namespace simhost
