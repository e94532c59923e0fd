// Scene files: what the reader and the writer share. The conversions between
// host values (text, reals, integers, vectors, matrices, times) and their
// JSON form, the fault a load or save throws with the place it names, and
// the tables of custom data types and node data readers and writers.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "host_description.h"
#include "host_scenefile.h"

namespace scenefile::values {

// Written with the keys in the order they are set, so that files read
// naturally. Read into the plain kind: its objects never move their values
// when they grow, where the ordered kind copies whole subtrees, which makes
// deep files quadratic.
using json = nlohmann::ordered_json;
using rjson = nlohmann::json;

inline constexpr const char* kFormat = "simhost scene";
inline constexpr LONG kVersion = 1;
// Deeper trees or containers than this are refused rather than risking the
// stack on a hostile file.
inline constexpr int kMaxDepth = 1000;
// Any value of the file, including the node data and custom values that the
// plug-ins read and write recursively.
inline constexpr int kMaxNesting = 4 * kMaxDepth;

struct NodeIO {
  NodeWriter writer;
  NodeReader reader;
};
// The host's own custom types are always known.
std::map<LONG, CustomDataIO>& CustomIOs();
std::map<LONG, NodeIO>& NodeIOs();

// Scenes baked by earlier builds name the point-level track and its data by
// numbers of their own; they load as the host's.
LONG CurrentTypeId(LONG id);

// Thrown inside a load or save; caught at the entry points. The place is a
// chain of fields, indices and container entries from the document down:
// objects[3].tracks[0].keys[7].time, objects[0].container["1013"].
struct FileError {
  std::string place;
  std::string message;
};
[[noreturn]] void Fail(const std::string& place, const std::string& message);
// "place: message", or the message alone for the document itself.
std::string JoinPlace(const FileError& e);
void SetError(String* error, const std::string& text);

std::string Field(const std::string& place, const char* key);
std::string Index(const std::string& place, size_t i);
std::string Entry(const std::string& place, LONG id);

// A value read with its place left empty throws its faults with places
// relative to it; Under completes them, so that a place is spelled out only
// for a fault, not for every value read.
std::string Below(const std::string& place, const std::string& rel);
template <class PlaceText, class Read>
decltype(auto) Under(const PlaceText& place_text, Read&& read) {
  try {
    return read();
  } catch (FileError& e) {
    e.place = Below(place_text(), e.place);
    throw;
  }
}

// ---------------------------------------------------------------- text and numbers

bool IsValidUtf8(const std::string& s);
// JSON strings must be UTF-8; host strings may hold any bytes, which are then
// kept as {"bytes": "<hex>"}.
json TextToJson(const std::string& s);
String JsonToText(const rjson& j, const std::string& place);

// Finite values are written as JSON numbers, which read back bit-exact.
// JSON has no NaN or infinity: those are written as text, a NaN with a
// payload other than the usual one as its bit pattern.
json RealToJson(Real v);
// RealToJson as written: a finite value as the JSON library writes a
// number, without making a value of it first.
std::string RealText(Real v);
bool TryJsonToReal(const rjson& j, Real* out);
Real JsonToReal(const rjson& j, const std::string& place);
LLONG JsonToLLong(const rjson& j, const std::string& place);
LONG JsonToLong(const rjson& j, const std::string& place);

json VectorToJson(const Vector& v);
Vector JsonToVector(const rjson& j, const std::string& place);
json MatrixToJson(const Matrix& m);
Matrix JsonToMatrix(const rjson& j, const std::string& place);
json TimeToJson(const BaseTime& t);
BaseTime JsonToTime(const rjson& j, const std::string& place);

const rjson& Require(const rjson& obj, const char* key, const std::string& place);
void RequireObject(const rjson& j, const std::string& place);
const rjson& RequireArray(const rjson& j, const std::string& place);
rjson& RequireArray(rjson& j, const std::string& place);

// A time the document plays by (its range, a key's place): it passes the
// gate of every value.
BaseTime PlayedTime(const rjson& j, const std::string& place);

// A matrix or vector that places an object: a NaN or an infinity would
// silently take it out of the scene (a wall or a ramp that no longer
// exists), so it passes the gate of every value.
template <class T>
T Placed(const T& value, const std::string& place) {
  GeData v(value);
  String why;
  if (hostdesc::GateValue(0, v.GetType(), nullptr, String(), &v, &why) == hostdesc::GATE_REFUSED) Fail(place, why);
  return value;
}

}  // namespace scenefile::values
