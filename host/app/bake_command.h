// The bake command: every simulation of a scene baked into keys and the
// baked scene written; and what a bake says it covered, which the Bake
// button of a scripted session says as well.
#pragma once

#include <string>
#include <vector>

#include "host_scene.h"

namespace simhost {

// The Sim's parameters the bake command sets and reads.
enum : LONG {
  kSimBakeButton = 1200,
  kSimBakeStart = 1201,  // Time
  kSimBakeEnd = 1202,    // Time
};

// How a message names a simulation: its name in quotes, or "the simulation".
std::string SimLabel(const BaseObject* sim);

// The keys of the tracks of a node, its tags and every node below it.
long long KeysUnder(const BaseObject* top);

// What a bake covered: the frames baked and the keys written, and a line
// when its range ends before the scene's last frame.
void SayBaked(const std::string& who, LONG start, LONG record_from, LONG end, LONG last, long long keys);

// bake SCENE --out BAKED [--from F --to T]; args are those after SCENE.
int Bake(BaseDocument* doc, const std::vector<std::string>& args);

}  // namespace simhost
