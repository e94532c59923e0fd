// How simhost's commands play a scene's frames: the scene's frame range,
// the frames evaluated in order as the timeline does, the evaluation of a
// scene just opened, and frame numbers read from words.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "host_scene.h"

namespace simhost {

// The scene's first and last frame, refused when its time range or frame
// rate puts them beyond the frame numbers the host counts with.
bool SceneFrames(const BaseDocument* doc, LONG* from, LONG* to, std::string* error);

// The editor evaluates a scene it opens, at the time the scene was saved
// at, before anything else is done with it: a car lays out its rig there.
// A message box that comes up fails it (its text in error, with the frame).
bool EvaluateOpened(BaseDocument* doc, std::string* error);

// Frames from..to in order (64-bit, so that the last frame number ends the
// loop). Stops at a break (130) or at the first message box (1, its text in
// error); after is called for every frame evaluated.
int PlayFrames(BaseDocument* doc, LONG from, LONG to, const std::function<void(LONG)>& after, std::string* error,
               std::FILE* rows = nullptr);

// A whole number for a frame option or a script argument.
bool ParseLong(const std::string& text, LONG* out);

}  // namespace simhost
