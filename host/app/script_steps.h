// The names by which simhost's commands and scripts address objects and tags,
// and the script steps that select, delete and add them and run commands.
#pragma once

#include <string>
#include <vector>

#include "host_container.h"
#include "host_scene.h"

namespace simhost {

// The name the object or tag manager shows: the node's own, or for a node
// without one its type's name (without a plug-in's sorting prefix "#$N ").
std::string ShownName(const BaseList2D* node);

// Where a node stands as the object manager shows it: the shown names of
// the object and the objects above it, from the top, joined by "/"; for a
// tag its object's path, then "/" and the tag's shown name.
std::string NodePath(const BaseList2D* node);

// The first object in tree order that shows that name, else the first at
// that path ("Simulation/Car/Body", as NodePath gives it); "NAME[N]" is the
// N-th of them, from 1. When a name means several objects, a console line
// names them and the one taken, once.
BaseObject* FindObject(const BaseDocument* doc, const std::string& name);

// An object or a tag: "OBJECT" is the object (as FindObject finds it),
// "OBJECT/TAG" the first tag of OBJECT that shows the name TAG,
// "OBJECT/TAG[N]" the N-th of them (from 1); an address that names no tag
// may be an object's path.
// Null, with the reason in error, when there is none.
BaseList2D* FindNode(const BaseDocument* doc, const std::string& address, std::string* error);

// A curve parameter's new value from the words of a set step: the knots'
// positions as x y pairs. The i-th pair moves the curve's i-th knot, which
// keeps its tangents and interpolation, as a drag in the curve editor does;
// further pairs add knots, and knots beyond the pairs are removed. The
// curve keeps its range.
bool ParseCurve(BaseList2D* node, LONG id, const std::vector<std::string>& words, GeData* out, std::string* error);

// The simulation's plug-in IDs and the parameters of it the host's steps and
// messages read, as a user finds them in its description: the run state
// (0 reset, 1 running, 2 baked, 0x1000 stopped on an error), the running
// switch, the start time and the rebuild button.
enum : LONG {
  kSimType = 1011582,
  kCarType = 1019402,
  kSimRunning = 1001,
  kSimStart = 1008,
  kSimRebuild = 1204,
  kSimRunState = 5002,
  kSimStateReset = 0,
  kSimStateBaked = 2,
  kSimStateError = 0x1000,
  kCarSpeedLearning = 1904,
  kCarLearnedSpeedsCount = 20000,  // what the car keeps of the speeds its runs learned
};

// Why the attribute manager greys a parameter or button of a node now, in
// words a user can act on; empty when it is not greyed (or, with shown_only,
// not shown at all). Every reason comes from asking the node's enabling
// again with one thing a user can change made otherwise: the simulation's
// run (baked, stopped on an error, under way: go to its start frame), the
// time (taken at frame 0 only), a switch, a cycle's choice, a link (emptied,
// or filled with an object of the scene), a count of the node; two of them
// when one alone does not do. An entry greyed whatever is changed, while
// the node takes others, is an output the node or its run writes.
std::string GreyedWhy(BaseDocument* doc, BaseList2D* node, LONG id, LONG dtype, bool shown_only = true);

// Whether the attribute manager lets the user change a parameter or press a
// button of a node now: a greyed entry cannot be typed into or pressed. When
// it is greyed, false with a message that says so and why (GreyedWhy).
bool Ungreyed(BaseDocument* doc, BaseList2D* node, const std::string& address, LONG id, LONG dtype, std::string* error);

// Why a step, an evaluation or a button failed: the last message box that
// came up since Dialogs() held count boxes (an engine failure is reported in
// one), or a question nobody answered. A question the answer script answered
// is the user's choice, not a failure. Empty when there is none.
std::string NewBox(size_t count);

// The editor draws the scene again after a change: one evaluation at the
// current time. A message box that came up since Dialogs() held boxes fails
// the step (false, with the reason in error).
bool Redraw(BaseDocument* doc, size_t boxes, std::string* error);

// Script steps. Each answers false with the reason in error; those that
// change the scene evaluate it again at the current time, as the editor
// redraws it, and a message box that comes up fails them.

// Makes an object the active object, or a tag the active tag (its object
// the active object); "none" clears both. Several objects are selected
// together, as a Ctrl-click adds one, and the last is the active object.
bool Select(BaseDocument* doc, const std::vector<std::string>& addresses, std::string* error);
// Deletes an object with its children and tags, or a tag.
bool Delete(BaseDocument* doc, const std::string& address, std::string* error);
// Adds a tag of a registered type (its name or its ID) at the end of the
// object's tags, as the tag menu does; the tag may refuse the object.
bool AddTag(BaseDocument* doc, const std::string& object, const std::string& type, std::string* error);
// Runs a registered command (its name or its ID) as its menu entry does,
// and prints the pages of the dialogs it opened.
bool RunCommand(BaseDocument* doc, const std::string& command, std::string* error);
// Restores a registered command's dialog (its name or ID) into the layout,
// as the editor does when it opens a saved layout that holds the dialog
// (the help dialog's Restore Layout), and prints the pages it shows; fails
// when the command has no dialog to restore or a page is missing.
bool RestoreLayout(BaseDocument* doc, const std::string& command, std::string* error);
// Sends an object or tag the message the menu sends a new one (22), as a
// script in the editor may send it again. Only that message: the others
// carry data a step has none of.
bool SendMenuMessage(BaseDocument* doc, const std::string& address, const std::string& id, std::string* error);

}  // namespace simhost
