// What the attribute manager shows of a node's parameters, for a user who
// writes a script: a listing with each parameter's ID, name, type, what a
// set step takes (its unit), limits, whether it is greyed now (and why, on a line of its own) and its value;
// the values as a table's fields print them; and the line a set step prints
// when a running simulation takes the change only at its next run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host_container.h"
#include "host_scene.h"

namespace simhost {

// A text as a CSV field: quoted when it holds a comma, a quote or a newline.
std::string CsvEscape(const std::string& s);

// A value as a table's field; a link is the path of the node it names in
// doc (empty when it names none there), a curve its count of knots.
std::string FieldText(const GeData& d, const BaseDocument* doc = nullptr);

// The type of a parameter: as described, else as one of the host's own
// parameters of an object (900 to 906; of a tag only the name 900), else as
// the value it holds; DA_NIL when it has none.
LONG ParamType(BaseList2D* node, LONG id);

// Writes the listing of a node's parameters, in the attribute manager's
// order (its groups as headings), to out: the host's own parameters of an
// object first, then the described ones the manager shows.
void ListParameters(BaseDocument* doc, BaseList2D* node, std::FILE* out);

// After a set step: a line when the value changed is one a running
// simulation reads only when a run starts.
void NoteNextRun(BaseDocument* doc, BaseList2D* node, const std::string& address, LONG id);

// The simulations whose run starts at one of the frames from to to, each
// with that frame: the first at or after its start, unless a run goes on
// that none of them resets (a run under way starts again at its start).
struct RunStart {
  BaseObject* sim;
  LONG frame;
};
std::vector<RunStart> RunStarts(BaseDocument* doc, LONG from, LONG to);

// Once a run has started (or just before, when a reset has kept what the
// last run learned): a line for every car of the simulation that starts
// from speeds an earlier run learned along its route (a replay then differs
// from the first play). A run under way keeps what it learns until it is
// reset, which its start frame does.
void NoteLearnedSpeeds(BaseObject* sim);

}  // namespace simhost
