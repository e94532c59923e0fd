// Scene files: the document as one JSON value.
//
// {"format": "simhost scene", "version": 1, "name", "fps", "time", "min_time",
//  "max_time", "loop_min_time", "loop_max_time", "active_object", "active_tag",
//  "container", "tracks", "objects": [object...]}
// object: {"type", "name", "matrix", "editor_mode", "render_mode",
//          "deform_mode", "container", "tracks", "data"?, "tags", "children"}
// tag:    {"type", "name", "container", "tracks", "data"?}
// Container entries are keyed by their decimal id and hold {"type", "value"}.
// Links name the linked node by its place in the tree: {"object": [0, 2, 1]}
// is the second child of the third child of the first top-level object;
// {"object": [...], "tag": 1} is that object's second tag.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_animation.h"
#include "host_description.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_plugin.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "scene_saved_values.h"

namespace scenefile {
namespace {
// Scene files larger than this are refused rather than read into memory.
constexpr size_t kLargestScene = static_cast<size_t>(sizeof(size_t) > 4 ? 4ULL << 30 : 512ULL << 20);
// The frame rates a document takes, as the editor's document settings do: a
// higher one makes every second of a scene a flood of frames.
constexpr LONG kFastestFps = 1000;

// Written with the keys in the order they are set, so that files read
// naturally. Read into the plain kind: its objects never move their values
// when they grow, where the ordered kind copies whole subtrees, which makes
// deep files quadratic.
using json = nlohmann::ordered_json;
using rjson = nlohmann::json;

constexpr const char* kFormat = "simhost scene";
constexpr LONG kVersion = 1;
// Deeper trees or containers than this are refused rather than risking the
// stack on a hostile file.
constexpr int kMaxDepth = 1000;
// Any value of the file, including the node data and custom values that the
// plug-ins read and write recursively.
constexpr int kMaxNesting = 4 * kMaxDepth;

struct NodeIO {
  NodeWriter writer;
  NodeReader reader;
};

CustomDataIO PointLevelIO();

// Scenes baked by earlier builds name the point-level track and its data by
// numbers of their own; they load as the host's.
LONG CurrentTypeId(LONG id) {
  if (id == ID_POINTLEVEL_TRACK_OLD) return ID_POINTLEVEL_TRACK;
  if (id == CUSTOMDATATYPE_POINTLEVEL_OLD) return CUSTOMDATATYPE_POINTLEVEL;
  return id;
}

// The host's own custom types are always known.
std::map<LONG, CustomDataIO>& CustomIOs() {
  static std::map<LONG, CustomDataIO> table = {{CUSTOMDATATYPE_POINTLEVEL, PointLevelIO()}};
  return table;
}
std::map<LONG, NodeIO>& NodeIOs() {
  static std::map<LONG, NodeIO> table;
  return table;
}

// Thrown inside a load or save; caught at the entry points.
struct FileError {
  std::string place;
  std::string message;
};
[[noreturn]] void Fail(const std::string& place, const std::string& message) { throw FileError{place, message}; }

std::string Field(const std::string& place, const char* key) { return place.empty() ? key : place + "." + key; }
std::string Index(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }
std::string Entry(const std::string& place, LONG id) { return place + "[\"" + std::to_string(id) + "\"]"; }

// A value read with its place left empty throws its faults with places
// relative to it; Under completes them, so that a place is spelled out only
// for a fault, not for every value read.
std::string Below(const std::string& place, const std::string& rel) {
  if (rel.empty()) return place;
  if (place.empty()) return rel;
  return rel[0] == '[' ? place + rel : place + "." + rel;
}
template <class Place, class Read>
decltype(auto) Under(const Place& place, Read&& read) {
  try {
    return read();
  } catch (FileError& e) {
    e.place = Below(place(), e.place);
    throw;
  }
}

// ---------------------------------------------------------------- text and numbers

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past the Unicode range.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// JSON strings must be UTF-8; host strings may hold any bytes, which are then
// kept as {"bytes": "<hex>"}.
json TextToJson(const std::string& s) {
  if (IsValidUtf8(s)) return s;
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(s.size() * 2);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return json{{"bytes", hex}};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

String JsonToText(const rjson& j, const std::string& place) {
  if (j.is_string()) return String(j.get<std::string>());
  if (j.is_object() && j.size() == 1 && j.contains("bytes") && j["bytes"].is_string()) {
    const std::string& hex = j["bytes"].get_ref<const std::string&>();
    if (hex.size() % 2 == 0) {
      std::string out;
      bool ok = true;
      for (size_t i = 0; i < hex.size() && ok; i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        ok = hi >= 0 && lo >= 0;
        out += static_cast<char>(hi * 16 + lo);
      }
      if (ok) return String(out);
    }
  }
  Fail(place, "expected a string");
}

// Finite values are written as JSON numbers, which read back bit-exact.
// JSON has no NaN or infinity: those are written as text, a NaN with a
// payload other than the usual one as its bit pattern.
json RealToJson(Real v) {
  if (std::isfinite(v)) return v;
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const auto bits = std::bit_cast<std::uint64_t>(v);
  if (bits == std::bit_cast<std::uint64_t>(std::numeric_limits<Real>::quiet_NaN())) return "nan";
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(bits));
  return buf;
}

// RealToJson as written: a finite value as the JSON library writes a
// number, without making a value of it first.
std::string RealText(Real v) {
  if (!std::isfinite(v)) return RealToJson(v).dump();
  char buf[64];
  const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  return std::string(static_cast<const char*>(buf), end);
}

bool TryJsonToReal(const rjson& j, Real* out) {
  if (j.is_number()) {
    *out = j.get<Real>();
    return true;
  }
  if (!j.is_string()) return false;
  const std::string& s = j.get_ref<const std::string&>();
  if (s == "inf") {
    *out = std::numeric_limits<Real>::infinity();
  } else if (s == "-inf") {
    *out = -std::numeric_limits<Real>::infinity();
  } else if (s == "nan") {
    *out = std::numeric_limits<Real>::quiet_NaN();
  } else if (s.size() == 18 && s[0] == '0' && s[1] == 'x') {
    std::uint64_t bits = 0;
    for (size_t i = 2; i < s.size(); ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0) return false;
      bits = bits * 16 + static_cast<std::uint64_t>(d);
    }
    *out = std::bit_cast<Real>(bits);
  } else {
    return false;
  }
  return true;
}

Real JsonToReal(const rjson& j, const std::string& place) {
  Real r = 0.0;
  if (!TryJsonToReal(j, &r)) Fail(place, "expected a number");
  return r;
}

LLONG JsonToLLong(const rjson& j, const std::string& place) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<LLONG>();
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<LLONG>(j.get<std::uint64_t>());
  Fail(place, "expected a 64-bit integer");
}

LONG JsonToLong(const rjson& j, const std::string& place) {
  if (j.is_number_integer()) {
    if (j.is_number_unsigned()) {
      if (j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<LONG>(j.get<std::uint64_t>());
    } else {
      const auto v = j.get<std::int64_t>();
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<LONG>(v);
    }
  }
  Fail(place, "expected a 32-bit integer");
}

json VectorToJson(const Vector& v) { return json::array({RealToJson(v.x), RealToJson(v.y), RealToJson(v.z)}); }

Vector JsonToVector(const rjson& j, const std::string& place) {
  Vector v;
  if (!j.is_array() || j.size() != 3 || !TryJsonToReal(j[0], &v.x) || !TryJsonToReal(j[1], &v.y) ||
      !TryJsonToReal(j[2], &v.z))
    Fail(place, "expected a vector of 3 numbers");
  return v;
}

const rjson& Require(const rjson& obj, const char* key, const std::string& place) {
  auto it = obj.find(key);
  if (it == obj.end()) Fail(place, std::string("missing field \"") + key + "\"");
  return *it;
}

void RequireObject(const rjson& j, const std::string& place) {
  if (!j.is_object()) Fail(place, "expected an object");
}
const rjson& RequireArray(const rjson& j, const std::string& place) {
  if (!j.is_array()) Fail(place, "expected an array");
  return j;
}
rjson& RequireArray(rjson& j, const std::string& place) {
  if (!j.is_array()) Fail(place, "expected an array");
  return j;
}

json MatrixToJson(const Matrix& m) {
  return json{{"off", VectorToJson(m.off)}, {"v1", VectorToJson(m.v1)}, {"v2", VectorToJson(m.v2)},
              {"v3", VectorToJson(m.v3)}};
}

Matrix JsonToMatrix(const rjson& j, const std::string& place) {
  RequireObject(j, place);
  Matrix m;
  m.off = JsonToVector(Require(j, "off", place), Field(place, "off"));
  m.v1 = JsonToVector(Require(j, "v1", place), Field(place, "v1"));
  m.v2 = JsonToVector(Require(j, "v2", place), Field(place, "v2"));
  m.v3 = JsonToVector(Require(j, "v3", place), Field(place, "v3"));
  return m;
}

json TimeToJson(const BaseTime& t) {
  return json{{"num", RealToJson(t.GetNumerator())}, {"den", RealToJson(t.GetDenominator())}};
}

BaseTime JsonToTime(const rjson& j, const std::string& place) {
  RequireObject(j, place);
  return BaseTime(JsonToReal(Require(j, "num", place), Field(place, "num")),
                  JsonToReal(Require(j, "den", place), Field(place, "den")));
}

// A time the document plays by (its range, a key's place): it passes the
// gate of every value.
BaseTime PlayedTime(const rjson& j, const std::string& place) {
  GeData t(JsonToTime(j, place));
  String why;
  if (hostdesc::GateValue(0, DA_TIME, nullptr, String(), &t, &why) == hostdesc::GATE_REFUSED) Fail(place, why);
  return t.GetTime();
}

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

// Points of a point-level key: a list of [x, y, z].
CustomDataIO PointLevelIO() {
  CustomDataIO io;
  io.type_id = CUSTOMDATATYPE_POINTLEVEL;
  io.name = "point level";
  io.to_json = [](const CustomDataType& c) {
    json points = json::array();
    for (const Vector& p : static_cast<const PointLevelData&>(c).Points()) points.push_back(VectorToJson(p));
    return points.dump();
  };
  io.from_json = [](const std::string& text, String* error) -> std::unique_ptr<CustomDataType> {
    const rjson j = rjson::parse(text, nullptr, false);
    auto data = std::make_unique<PointLevelData>();
    if (j.is_array()) {
      for (size_t i = 0; i < j.size(); ++i) {
        try {
          data->Points().push_back(JsonToVector(j[i], ""));
        } catch (const FileError&) {
          if (error) *error = "point " + std::to_string(i) + ": expected a vector of 3 numbers";
          return nullptr;
        }
      }
      return data;
    }
    if (error) *error = "expected a list of points";
    return nullptr;
  };
  return io;
}

// ---------------------------------------------------------------- saving

// The text goes out in pieces as it is laid out: to a file (checked for a
// stop between pieces) or to a string. A large scene is never held whole,
// as a tree of values or as text.
class TextOut {
 public:
  TextOut(std::string* text, std::FILE* file) : text_(text), file_(file) {}
  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kPiece) Flush();
  }
  void Put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    if (text_) {
      text_->append(buffer_);
    } else if (file_) {
      // A failed write (a full disk) is told by the file's commit, which
      // checks every write; nothing more is written after it.
      if (!failed_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failed_ = true;
        hostoutput::WriteFailed(file_, errno);  // the commit names the cause
      }
      // A stop asked for while a large scene is written ends the write
      // here, not once it is whole: the file would only be thrown away.
      if (hostoutput::StopAsked()) throw Stopped{};
    }
    buffer_.clear();
  }
  struct Stopped {};

 private:
  static constexpr size_t kPiece = 1 << 20;
  std::string* text_;
  std::FILE* file_;
  bool failed_ = false;
  std::string buffer_;
};

// Where a value lies in the file, spelled out only for a fault: a chain of
// fields, indices and container entries from the document down.
struct Place {
  const Place* up = nullptr;
  const char* field = nullptr;  // .field
  long index = -1;              // [index]
  LONG entry = 0;               // ["entry"] where field and index are unset
  std::string Text() const {
    if (!up) return std::string();  // the document itself
    const std::string above = up->Text();
    if (field) return Field(above, field);
    if (index >= 0) return Index(above, static_cast<size_t>(index));
    return Entry(above, entry);
  }
};
Place At(const Place& up, const char* field) { return Place{&up, field}; }
Place At(const Place& up, size_t index) { return Place{&up, nullptr, static_cast<long>(index)}; }
Place EntryOf(const Place& up, LONG id) { return Place{&up, nullptr, -1, id}; }

// The layout: a value goes on one line when it is no list or object, is
// empty, or written compactly costs at most 72 (each scalar its length and
// one, each list or object two, each member's key its length and three);
// otherwise one member a line, indented by two spaces a level. A value is
// either built whole (small ones: a vector, a key, a container) or produced
// member by member, and a produced one is asked for only as many members as
// deciding its line needs before it is written.
constexpr long kLineBudget = 72;

class Members;
using Producer = std::function<void(Members&)>;

// What a produced value's members are handed to; a member call answers
// false once nothing more is wanted.
class Members {
 public:
  virtual ~Members() = default;
  virtual bool Unit(const char* key, const json& value) = 0;
  // A number, true, false, null or a string, as written.
  virtual bool Scalar(const char* key, std::string_view text) = 0;
  virtual bool Stream(const char* key, bool object, const Producer& produce) = 0;
};

// What is left of the budget after j; stops counting once it is spent.
long CostOf(const json& j, long budget) {
  if (!j.is_structured()) return budget - static_cast<long>(j.dump().size()) - 1;
  budget -= 2;
  for (auto it = j.begin(); it != j.end() && budget >= 0; ++it) {
    if (j.is_object()) budget -= static_cast<long>(it.key().size()) + 3;
    budget = CostOf(*it, budget);
  }
  return budget;
}

class CostCount final : public Members {
 public:
  explicit CostCount(long budget) : budget_(budget) {}
  bool Unit(const char* key, const json& value) override {
    if (key) budget_ -= static_cast<long>(std::strlen(key)) + 3;
    if (budget_ >= 0) budget_ = CostOf(value, budget_);
    return budget_ >= 0;
  }
  bool Scalar(const char* key, std::string_view text) override {
    if (key) budget_ -= static_cast<long>(std::strlen(key)) + 3;
    budget_ -= static_cast<long>(text.size()) + 1;
    return budget_ >= 0;
  }
  bool Stream(const char* key, bool, const Producer& produce) override {
    if (key) budget_ -= static_cast<long>(std::strlen(key)) + 3;
    budget_ -= 2;
    if (budget_ >= 0) produce(*this);
    return budget_ >= 0;
  }
  long budget_;
};

bool FitsOnLine(const Producer& produce) {
  CostCount count(kLineBudget - 2);
  produce(count);
  return count.budget_ >= 0;
}

void PutKey(TextOut& out, const char* key) {
  out.Put(json(key).dump());
  out.Put(':');
}

// What both ways of writing members do alike: a member begins (Next), then
// its value follows.
class Written : public Members {
 public:
  explicit Written(TextOut& out) : out_(out) {}
  bool Scalar(const char* key, std::string_view text) override {
    Next(key);
    out_.Put(text);
    return true;
  }

 protected:
  virtual void Next(const char* key) = 0;
  TextOut& out_;
  bool first_ = true;
};

class Compact final : public Written {
 public:
  explicit Compact(TextOut& out) : Written(out) {}
  bool Unit(const char* key, const json& value) override {
    Next(key);
    out_.Put(value.dump());
    return true;
  }
  bool Stream(const char* key, bool object, const Producer& produce) override {
    Next(key);
    Write(out_, object, produce);
    return true;
  }
  static void Write(TextOut& out, bool object, const Producer& produce) {
    out.Put(object ? '{' : '[');
    Compact inner(out);
    produce(inner);
    out.Put(object ? '}' : ']');
  }

 private:
  void Next(const char* key) override {
    if (!first_) out_.Put(',');
    first_ = false;
    if (key) PutKey(out_, key);
  }
};

void PrettyUnit(const json& j, TextOut& out, int indent);

void PrettyStream(bool object, const Producer& produce, TextOut& out, int indent);

class Lines final : public Written {
 public:
  Lines(TextOut& out, int indent) : Written(out), indent_(indent) {}
  bool Unit(const char* key, const json& value) override {
    Next(key);
    PrettyUnit(value, out_, indent_ + 1);
    return true;
  }
  bool Stream(const char* key, bool object, const Producer& produce) override {
    Next(key);
    PrettyStream(object, produce, out_, indent_ + 1);
    return true;
  }

 private:
  void Next(const char* key) override {
    out_.Put(first_ ? "\n" : ",\n");
    first_ = false;
    for (int i = 0; i < (indent_ + 1) * 2; ++i) out_.Put(' ');
    if (key) {
      out_.Put(json(key).dump());
      out_.Put(": ");
    }
  }
  int indent_;
};

void Close(TextOut& out, int indent, bool object) {
  out.Put('\n');
  for (int i = 0; i < indent * 2; ++i) out.Put(' ');
  out.Put(object ? '}' : ']');
}

void PrettyStream(bool object, const Producer& produce, TextOut& out, int indent) {
  if (FitsOnLine(produce)) {
    Compact::Write(out, object, produce);
    return;
  }
  out.Put(object ? '{' : '[');
  Lines lines(out, indent);
  produce(lines);
  Close(out, indent, object);
}

void PrettyUnit(const json& j, TextOut& out, int indent) {
  if (!j.is_structured() || j.empty() || CostOf(j, kLineBudget) >= 0) {
    out.Put(j.dump());
    return;
  }
  out.Put(j.is_object() ? '{' : '[');
  Lines lines(out, indent);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string key = j.is_object() ? it.key() : std::string();
    lines.Unit(j.is_object() ? key.c_str() : nullptr, *it);
  }
  Close(out, indent, j.is_object());
}

// A JSON text handed over by a writer hook, checked so that a faulty hook
// cannot produce a file that does not read back.
json ParseHookText(const std::string& text, const Place& place, const char* who) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) Fail(place.Text(), std::string(who) + " gave text that is not JSON");
  return j;
}

class Writer {
 public:
  explicit Writer(const BaseDocument* doc) : doc_(doc) {}

  void Document(TextOut& out) {
    IndexTree();
    PrettyStream(true, [&](Members& m) { DocumentMembers(m); }, out, 0);
  }

 private:
  void DocumentMembers(Members& m) {
    const Place root;
    m.Unit("format", kFormat) && m.Unit("version", kVersion) && m.Unit("name", TextToJson(doc_->GetName())) &&
        m.Unit("fps", doc_->GetFps()) && m.Unit("time", TimeToJson(doc_->GetTime())) &&
        m.Unit("min_time", TimeToJson(doc_->GetMinTime())) && m.Unit("max_time", TimeToJson(doc_->GetMaxTime())) &&
        m.Unit("loop_min_time", TimeToJson(doc_->GetLoopMinTime())) &&
        m.Unit("loop_max_time", TimeToJson(doc_->GetLoopMaxTime())) &&
        m.Unit("active_object", LinkToJson(doc_->GetActiveObject())) &&
        m.Unit("active_tag", LinkToJson(doc_->GetActiveTag())) &&
        m.Unit("container", Container(*doc_->GetDataInstance(), At(root, "container"))) &&
        (doc_->GetDataInstance()->GetId() == 0 || m.Unit("container_id", doc_->GetDataInstance()->GetId())) &&
        m.Stream("tracks", false, [&](Members& t) { Tracks(doc_, t, At(root, "tracks")); }) &&
        m.Stream("objects", false, [&](Members& list) {
          const Place objects = At(root, "objects");
          size_t i = 0;
          for (const BaseObject* op = doc_->GetFirstObject(); op; op = op->GetNext(), ++i)
            if (!list.Stream(nullptr, true, [&, i](Members& o) { Object(op, o, At(objects, i)); })) return;
        });
  }

  // Every object and tag of the document by serial, with the path a link to
  // it is written as.
  void IndexTree() {
    std::vector<LONG> path;
    LONG i = 0;
    for (const BaseObject* op = doc_->GetFirstObject(); op; op = op->GetNext(), ++i) {
      path.push_back(i);
      IndexObject(op, path);
      path.pop_back();
    }
  }
  void IndexObject(const BaseObject* op, std::vector<LONG>& path) {
    paths_[op->GetSerial()] = Path{path, -1};
    LONG t = 0;
    for (const BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext(), ++t) paths_[tag->GetSerial()] = Path{path, t};
    LONG c = 0;
    for (const BaseObject* child = op->GetDown(); child; child = child->GetNext(), ++c) {
      path.push_back(c);
      IndexObject(child, path);
      path.pop_back();
    }
  }

  // Null for no node, a freed node or one outside this document's tree.
  json LinkToJson(const BaseList2D* node) const {
    if (!node) return nullptr;
    auto it = paths_.find(node->GetSerial());
    if (it == paths_.end()) return nullptr;
    json link{{"object", it->second.object}};
    if (it->second.tag >= 0) link["tag"] = it->second.tag;
    return link;
  }

  // type, name, container, container_id, tracks, data: what objects and tags
  // have alike; false once nothing more is wanted.
  bool Common(const BaseList2D* node, Members& m, const Place& place, const std::function<bool()>& between) {
    if (!(m.Unit("type", node->GetType()) && m.Unit("name", TextToJson(node->GetName())) && between())) return false;
    if (!m.Unit("container", Container(*node->GetDataInstance(), At(place, "container")))) return false;
    if (node->GetDataInstance()->GetId() != 0 && !m.Unit("container_id", node->GetDataInstance()->GetId()))
      return false;
    if (!m.Stream("tracks", false, [&](Members& t) { Tracks(node, t, At(place, "tracks")); })) return false;
    auto io = NodeIOs().find(node->GetType());
    if (io != NodeIOs().end() && io->second.writer) {
      std::string text = io->second.writer(node);
      if (!text.empty() && !m.Unit("data", ParseHookText(text, At(place, "data"), "the node data writer")))
        return false;
    }
    return true;
  }

  void Object(const BaseObject* op, Members& m, const Place& place) {
    const bool more = Common(op, m, place, [&] {
      // The angles and scale as set: a matrix alone loses a heading's
      // winding and a mirroring scale.
      return m.Unit("matrix", MatrixToJson(op->GetMl())) && m.Unit("rotation", VectorToJson(op->GetRelRot())) &&
             m.Unit("scale", VectorToJson(op->GetRelScale())) && m.Unit("editor_mode", op->GetEditorMode()) &&
             m.Unit("render_mode", op->GetRenderMode()) && m.Unit("deform_mode", static_cast<bool>(op->GetDeformMode()));
    });
    if (!more) return;
    const Place tags = At(place, "tags");
    if (!m.Stream("tags", false, [&](Members& list) {
          size_t t = 0;
          for (const BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext(), ++t)
            if (!list.Stream(nullptr, true, [&, t](Members& tm) { Common(tag, tm, At(tags, t), [] { return true; }); }))
              return;
        }))
      return;
    const Place children = At(place, "children");
    m.Stream("children", false, [&](Members& list) {
      size_t c = 0;
      for (const BaseObject* child = op->GetDown(); child; child = child->GetNext(), ++c)
        if (!list.Stream(nullptr, true, [&, c](Members& o) { Object(child, o, At(children, c)); })) return;
    });
  }

  void Tracks(const BaseList2D* node, Members& list, const Place& place) {
    size_t i = 0;
    for (const CTrack* track : node->Tracks()) {
      const Place tplace = At(place, i++);
      const bool more = list.Stream(nullptr, true, [&](Members& t) {
        json id = json::array();
        const DescID& did = track->GetDescriptionID();
        for (LONG l = 0; l < did.GetDepth(); ++l) id.push_back(json::array({did[l].id, did[l].dtype, did[l].creator}));
        if (!t.Unit("id", id)) return;
        const Place keys = At(tplace, "keys");
        t.Stream("keys", false, [&](Members& k) {
          size_t n = 0;
          for (const CKey& key : track->GetCurve()->Keys()) {
            // Each number of a key is written out once; a key of a real
            // value (nearly all of a bake's) is made no value of its own.
            const Place data = At(At(keys, n++), "data");
            const std::string num = RealText(key.GetTime().GetNumerator()), den = RealText(key.GetTime().GetDenominator()),
                              value = RealText(key.GetValue());
            const GeData& d = key.GetGeData();
            const std::string real = d.GetType() == DA_REAL ? RealText(d.GetReal()) : std::string();
            const bool more = k.Stream(nullptr, true, [&](Members& km) {
              km.Stream("time", true, [&](Members& tm) { tm.Scalar("num", num) && tm.Scalar("den", den); }) &&
                  km.Scalar("value", value) &&
                  (d.GetType() == DA_REAL
                       ? km.Stream("data", true, [&](Members& dm) { dm.Scalar("type", "\"real\"") && dm.Scalar("value", real); })
                       : km.Unit("data", Value(d, data, 0)));
            });
            if (!more) return;
          }
        });
      });
      if (!more) return;
    }
  }

  json Container(const BaseContainer& bc, const Place& place, int depth = 0) {
    json out = json::object();
    for (const auto& [id, value] : bc.Entries()) out[std::to_string(id)] = Value(value, EntryOf(place, id), depth);
    return out;
  }

  json Value(const GeData& d, const Place& place, int depth) {
    switch (d.GetType()) {
      case DA_NIL: return json{{"type", "nil"}};
      case DA_LONG: return json{{"type", "long"}, {"value", d.GetLong()}};
      case DA_LLONG: return json{{"type", "llong"}, {"value", d.GetLLong()}};
      case DA_REAL: return json{{"type", "real"}, {"value", RealToJson(d.GetReal())}};
      case DA_TIME: return json{{"type", "time"}, {"value", TimeToJson(d.GetTime())}};
      case DA_VECTOR: return json{{"type", "vector"}, {"value", VectorToJson(d.GetVector())}};
      case DA_MATRIX: return json{{"type", "matrix"}, {"value", MatrixToJson(d.GetMatrix())}};
      case DA_STRING: return json{{"type", "string"}, {"value", TextToJson(d.GetString())}};
      case DA_FILENAME: return json{{"type", "filename"}, {"value", TextToJson(d.GetFilename().GetString())}};
      case DA_ALIASLINK: return json{{"type", "link"}, {"value", LinkToJson(d.GetLinkAtom(doc_))}};
      case DA_CONTAINER: {
        const BaseContainer* sub = d.GetContainer();
        BaseContainer empty;
        if (!sub) sub = &empty;
        return json{{"type", "container"}, {"id", sub->GetId()}, {"value", Container(*sub, place, depth + 1)}};
      }
      default: break;
    }
    const CustomDataType* custom = d.GetCustomDataType(d.GetType());
    auto io = CustomIOs().find(d.GetType());
    if (!custom || io == CustomIOs().end() || !io->second.to_json)
      Fail(place.Text(), "no writer for custom data type " + std::to_string(d.GetType()));
    return json{{"type", "custom"},
                {"id", d.GetType()},
                {"value", ParseHookText(io->second.to_json(*custom), place, "the custom data writer")}};
  }

  struct Path {
    std::vector<LONG> object;
    LONG tag;  // -1: the object itself
  };
  const BaseDocument* doc_;
  std::unordered_map<std::uint64_t, Path> paths_;
};

// ---------------------------------------------------------------- loading

class Reader {
 public:
  explicit Reader(BaseDocument* doc) : doc_(doc) {}

  // A top-level object as soon as the parser has read it whole: its nodes
  // are made and what the values need is kept, the rest of its text
  // dropped. The first fault stops the building and is kept for Document.
  void AddObject(rjson& j) {
    if (failure_) return;
    try {
      pred_ = BuildObject(j, nullptr, pred_, Index("objects", objects_), 0);
      ++objects_;
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  // A second "objects" in the file replaces the first, as it does in the
  // parsed tree.
  void RestartObjects() {
    while (BaseObject* op = doc_->GetFirstObject()) BaseObject::Free(op);
    pending_.clear();
    failure_ = nullptr;
    pred_ = nullptr;
    objects_ = 0;
  }

  void Document(const rjson& root) {
    RequireObject(root, "");
    const rjson& format = Require(root, "format", "");
    if (!format.is_string() || format.get<std::string>() != kFormat)
      Fail("format", std::string("not a scene file (expected \"") + kFormat + "\")");
    const LONG version = JsonToLong(Require(root, "version", ""), "version");
    if (version < 1 || version > kVersion)
      Fail("version", "version " + std::to_string(version) + " is not supported (this host reads up to " +
                          std::to_string(kVersion) + ")");
    if (root.contains("name")) doc_->SetName(JsonToText(root["name"], "name"));
    const LONG fps = JsonToLong(Require(root, "fps", ""), "fps");
    if (fps <= 0) Fail("fps", "expected a positive frame rate");
    if (fps > kFastestFps) Fail("fps", "expected a frame rate of at most " + std::to_string(kFastestFps));
    doc_->SetFps(fps);
    doc_->SetTime(PlayedTime(Require(root, "time", ""), "time"));
    doc_->SetMinTime(PlayedTime(Require(root, "min_time", ""), "min_time"));
    doc_->SetMaxTime(PlayedTime(Require(root, "max_time", ""), "max_time"));
    doc_->SetLoopMinTime(PlayedTime(Require(root, "loop_min_time", ""), "loop_min_time"));
    doc_->SetLoopMaxTime(PlayedTime(Require(root, "loop_max_time", ""), "loop_max_time"));

    // First the whole tree, so that links anywhere can be resolved (the
    // parser hands over the objects as they are read; a fault among them
    // counts only now, after the document's own fields) ...
    rjson& objects = const_cast<rjson&>(RequireArray(Require(root, "objects", ""), "objects"));
    if (failure_) std::rethrow_exception(failure_);
    for (rjson& j : objects) AddObject(j);
    if (failure_) std::rethrow_exception(failure_);

    // ... then the values.
    Values(doc_, root, "", true);
    for (Pending& p : pending_) {
      const rjson values = rjson::from_cbor(p.j.get_binary());
      p.j = rjson();  // what is left of the file shrinks as the nodes fill
      Values(p.node, values, p.place, false);
    }
    if (root.contains("active_object")) {
      BaseList2D* n = ResolveLink(root["active_object"], "active_object");
      auto* op = dynamic_cast<BaseObject*>(n);
      if (n && !op) Fail("active_object", "the link names a tag, not an object");
      doc_->SetActiveObject(op);
    }
    if (root.contains("active_tag")) {
      BaseList2D* n = ResolveLink(root["active_tag"], "active_tag");
      auto* tag = dynamic_cast<BaseTag*>(n);
      if (n && !tag) Fail("active_tag", "the link names an object, not a tag");
      doc_->SetActiveTag(tag);
    }
  }

 private:
  struct Pending {
    BaseList2D* node;
    std::string place;
    rjson j;  // its container, tracks and data, packed
  };

  // What a node's values are read from once the whole tree stands, taken
  // from its text and packed: a large scene waits in a fraction of what its
  // tree would take.
  static rjson TakeValues(rjson& from) {
    static constexpr const char* kValueKeys[] = {"container", "container_id", "tracks", "data"};
    rjson values = rjson::object();
    for (const char* key : kValueKeys) {
      auto it = from.find(key);
      if (it != from.end()) values[key] = std::move(*it);
    }
    return rjson::binary(rjson::to_cbor(values));
  }
  // A node as the parser keeps it below the top: packed, or whole.
  static rjson& Unpacked(rjson& j, rjson& scratch) {
    if (!j.is_binary()) return j;
    scratch = rjson::from_cbor(j.get_binary());
    return scratch;
  }

  static String TypeLabel(LONG type) {
    String name = hostregistry::TypeName(type);
    return String(std::to_string(type)) + (name.empty() ? String() : String(" (" + name + ")"));
  }

  static bool KnownType(LONG type) { return hostregistry::IsNative(type) || FindPlugin(type, PLUGINTYPE_ANY); }

  BaseObject* BuildObject(rjson& j, BaseObject* parent, BaseObject* pred, const std::string& place, int depth) {
    if (depth > kMaxDepth) Fail(place, "objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
    RequireObject(j, place);
    const rjson& type_j = Require(j, "type", place);
    const LONG type = Under([&] { return Field(place, "type"); }, [&] { return JsonToLong(type_j, ""); });
    BaseObject* op = BaseObject::Alloc(type);
    if (!op) {
      if (!KnownType(type)) Fail(Field(place, "type"), "unknown object type " + std::to_string(type));
      if (hostregistry::IsNative(type) || !FindPlugin(type, PLUGINTYPE_OBJECT))
        Fail(Field(place, "type"), "type " + TypeLabel(type) + " is not an object type");
      Fail(Field(place, "type"), "could not create an object of type " + TypeLabel(type));
    }
    // In the document at once, so that an error further on frees it too.
    doc_->InsertObject(op, parent, pred);
    // The file holds the whole tree: whatever the node's Init made is
    // replaced by what the file lists.
    while (BaseTag* t = op->GetFirstTag()) BaseTag::Free(t);
    while (BaseObject* c = op->GetDown()) BaseObject::Free(c);

    const rjson& name_j = Require(j, "name", place);
    op->SetName(Under([&] { return Field(place, "name"); }, [&] { return JsonToText(name_j, ""); }));
    const rjson& matrix_j = Require(j, "matrix", place);
    op->SetMl(Placed(Under([&] { return Field(place, "matrix"); }, [&] { return JsonToMatrix(matrix_j, ""); }),
                     Field(place, "matrix")));
    if (j.contains("rotation") && j.contains("scale"))
      // The scale is the axes' lengths as written: finite, as the matrix's
      // axes are, or it would be saved so again.
      op->RestorePSR(op->GetMl(), Placed(JsonToVector(j["rotation"], Field(place, "rotation")), Field(place, "rotation")),
                     Placed(JsonToVector(j["scale"], Field(place, "scale")), Field(place, "scale")));
    if (j.contains("editor_mode")) op->SetEditorMode(Mode(j["editor_mode"], Field(place, "editor_mode")));
    if (j.contains("render_mode")) op->SetRenderMode(Mode(j["render_mode"], Field(place, "render_mode")));
    if (j.contains("deform_mode")) {
      if (!j["deform_mode"].is_boolean()) Fail(Field(place, "deform_mode"), "expected true or false");
      op->SetDeformMode(j["deform_mode"].get<bool>());
    }
    pending_.push_back({op, place, TakeValues(j)});

    if (j.contains("tags")) {
      const std::string tplace = Field(place, "tags");
      rjson& tags = RequireArray(j["tags"], tplace);
      BaseTag* tpred = nullptr;
      for (size_t i = 0; i < tags.size(); ++i) {
        rjson scratch;
        tpred = BuildTag(Unpacked(tags[i], scratch), op, tpred, Index(tplace, i));
      }
    }
    if (j.contains("children")) {
      const std::string cplace = Field(place, "children");
      rjson& children = RequireArray(j["children"], cplace);
      BaseObject* cpred = nullptr;
      for (size_t i = 0; i < children.size(); ++i) {
        rjson scratch;
        cpred = BuildObject(Unpacked(children[i], scratch), op, cpred, Index(cplace, i), depth + 1);
        children[i] = rjson();  // built: its text goes
      }
    }
    return op;
  }

  BaseTag* BuildTag(rjson& j, BaseObject* op, BaseTag* pred, const std::string& place) {
    RequireObject(j, place);
    const LONG type = JsonToLong(Require(j, "type", place), Field(place, "type"));
    BaseTag* tag = BaseTag::Alloc(type);
    if (!tag) {
      if (!KnownType(type)) Fail(Field(place, "type"), "unknown tag type " + std::to_string(type));
      if (hostregistry::IsNative(type) || !FindPlugin(type, PLUGINTYPE_TAG))
        Fail(Field(place, "type"), "type " + TypeLabel(type) + " is not a tag type");
      Fail(Field(place, "type"), "could not create a tag of type " + TypeLabel(type));
    }
    op->InsertTag(tag, pred);
    tag->SetName(JsonToText(Require(j, "name", place), Field(place, "name")));
    pending_.push_back({tag, place, TakeValues(j)});
    return tag;
  }

  static LONG Mode(const rjson& j, const std::string& place) {
    const LONG m = j.is_number_integer() ? JsonToLong(j, place) : -1;
    if (m != MODE_ON && m != MODE_OFF && m != MODE_UNDEF) Fail(place, "expected a mode: 0 (on), 1 (off) or 2 (undefined)");
    return m;
  }

  // Container, tracks and the node's own data, once every node exists.
  void Values(BaseList2D* node, const rjson& j, const std::string& place, bool is_doc) {
    const std::string cplace = Field(place, "container");
    BaseContainer bc;
    if (!is_doc || j.contains("container")) Container(Require(j, "container", place), cplace, 0, bc);
    bc.SetId(j.contains("container_id") ? JsonToLong(j["container_id"], Field(place, "container_id")) : 0);
    // One description serves the container and the keys: building it is a
    // good part of a node's load.
    Description desc;
    Gate gate;
    // Values the description shows only once the others are in (a route's
    // rows, a car's gears): passed when the node holds the file's values.
    std::vector<LONG> undescribed;
    if (!is_doc && node->GetNodeData() && hostdesc::GetNodeDescription(node, &desc)) {
      gate = Gate(desc, node);
      for (const auto& entry : bc.Entries()) {
        const LONG id = entry.first;
        if (!gate.Knows(id)) undescribed.push_back(id);
        gate.Pass(id, gate.Type(id, false), bc.GetDataPointer(id), [&] { return Entry(cplace, id); }, notes_);
      }
    }
    // The keys are read while the node still holds its Init values, whose
    // types stand for the parameters the description does not show.
    if (j.contains("tracks")) Tracks(node, j["tracks"], Field(place, "tracks"), gate);
    // The file's values win; what it does not mention keeps its Init value.
    node->SetData(bc, true);
    node->GetDataInstance()->SetId(bc.GetId());
    Description grown;
    if (!undescribed.empty() && hostdesc::GetNodeDescription(node, &grown)) {
      const Gate more(grown, node);
      BaseContainer& data = *node->GetDataInstance();
      for (const LONG id : undescribed)
        if (more.Knows(id))
          more.Pass(id, more.Type(id, false), data.GetDataPointer(id), [&] { return Entry(cplace, id); }, notes_);
    }

    const auto io = NodeIOs().find(node->GetType());
    if (!is_doc && j.contains("data")) {
      const std::string dplace = Field(place, "data");
      if (io == NodeIOs().end() || !io->second.reader)
        Fail(dplace, "no reader for the data of type " + TypeLabel(node->GetType()));
      String error;
      if (!io->second.reader(node, j["data"].dump(), &error))
        Fail(dplace, error.empty() ? std::string("the node data does not fit its type") : std::string(error));
    }
  }

  // What a node's description says of its parameters, for the one gate
  // every value passes (hostdesc::GateValue): a value of another type than
  // the parameter's (a plug-in would read it as zero) or a NaN is refused,
  // a number beyond the limits is held at them with a note, as the
  // attribute manager holds what is typed in.
  class Gate {
   public:
    Gate() = default;
    Gate(const Description& desc, BaseList2D* node) : init_(node->GetDataInstance()), on_(true) {
      for (const DescEntry& e : desc.Entries())
        if (e.id.GetDepth() == 1 && hostdesc::ValueWord(e.dtype)) typed_[e.id[0].id] = &e;
      object_ = hostdesc::ShownName(node);
    }
    bool On() const { return on_; }
    bool Knows(LONG id) const { return typed_.count(id) != 0; }
    // The parameter's type: the description's, else (for keys) that of the
    // value the node's Init gave it, else unknown.
    LONG Type(LONG id, bool keyed = true) const {
      auto it = typed_.find(id);
      return it != typed_.end() ? it->second->dtype : keyed && init_ ? init_->GetType(id) : DA_NIL;
    }
    // limited false: the value stands for a part of the parameter the
    // description gives no limits for.
    template <class Where>
    void Pass(LONG id, LONG dtype, GeData* value, const Where& where, std::vector<std::string>& notes,
              bool limited = true) const {
      if (!on_) return;
      auto it = limited ? typed_.find(id) : typed_.end();
      String note;
      const LONG verdict =
          hostdesc::GateValue(id, dtype, it != typed_.end() ? &it->second->settings : nullptr, object_, value, &note);
      if (verdict == hostdesc::GATE_REFUSED) Fail(where(), std::string(note));
      if (verdict == hostdesc::GATE_HELD) notes.push_back(where() + ": " + std::string(note));
    }

   private:
    std::unordered_map<LONG, const DescEntry*> typed_;
    const BaseContainer* init_ = nullptr;
    String object_;
    bool on_ = false;
  };

  void Tracks(BaseList2D* node, const rjson& j, const std::string& place, const Gate& gate) {
    RequireArray(j, place);
    std::vector<CTrack*> tracks;
    try {
      for (size_t i = 0; i < j.size(); ++i) {
        const std::string tplace = Index(place, i);
        const rjson& tj = j[i];
        RequireObject(tj, tplace);
        const std::string iplace = Field(tplace, "id");
        const rjson& idj = RequireArray(Require(tj, "id", tplace), iplace);
        if (idj.empty() || idj.size() > 3) Fail(iplace, "expected 1 to 3 levels");
        DescID id;
        for (size_t l = 0; l < idj.size(); ++l) {
          const std::string lplace = Index(iplace, l);
          const rjson& lj = idj[l];
          if (!lj.is_array() || lj.size() != 3) Fail(lplace, "expected [id, data type, creator]");
          id.PushId(DescLevel(CurrentTypeId(JsonToLong(lj[0], lplace)), CurrentTypeId(JsonToLong(lj[1], lplace)),
                              JsonToLong(lj[2], lplace)));
        }
        for (const CTrack* t : tracks)
          if (t->GetDescriptionID() == id) Fail(iplace, "a second track for the same parameter");
        tracks.push_back(new CTrack(node, id));
        const std::string kplace = Field(tplace, "keys");
        const rjson& keys = RequireArray(Require(tj, "keys", tplace), kplace);
        std::vector<CKey>& list = tracks.back()->GetCurve()->Keys();
        list.reserve(keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
          // A key's place is spelled out only for a fault.
          Under([&] { return Index(kplace, k); }, [&] {
            // The parser keeps the keys of a track packed.
            rjson unpacked;
            const rjson& kj = keys[k].is_binary() ? (unpacked = rjson::from_cbor(keys[k].get_binary())) : keys[k];
            RequireObject(kj, "");
            CKey key;
            key.SetTime(PlayedTime(Require(kj, "time", ""), "time"));
            // Value first: setting the data afterwards keeps a key without
            // data free of any.
            key.SetValue(JsonToReal(Require(kj, "value", ""), "value"));
            key.SetGeData(kj.contains("data") ? Value(kj["data"], "data", 0) : GeData());
            // Curves rely on their keys being in time order, one per time.
            if (!list.empty() && !(list.back().GetTime() < key.GetTime()))
              Fail("time", "not after the time of the key before");
            list.push_back(std::move(key));
          });
        }
        // Keys are held like the parameter they drive, a vector's component
        // at the vector's limits. A track of a parameter of unknown type that
        // holds numbers holds nothing else; a deeper one takes finite
        // numbers only.
        const bool component = id.GetDepth() == 2 && gate.Type(id[0].id) == DA_VECTOR;
        if (gate.On()) {
          std::vector<CKey>& list = tracks.back()->GetCurve()->Keys();
          const bool limited = id.GetDepth() == 1 || component;
          LONG dtype = component ? DA_REAL : limited ? gate.Type(id[0].id) : DA_NIL;
          if (!hostdesc::ValueWord(dtype))
            for (const CKey& k : list)
              if (hostdesc::Fits(DA_REAL, k.GetGeData().GetType())) dtype = DA_REAL;
          for (size_t k = 0; k < list.size(); ++k) {
            const bool data = !list[k].GetGeData().IsNil();
            // A key without data gives its parameter the curve's number.
            if (!data && hostdesc::ValueWord(dtype) && !hostdesc::Fits(dtype, DA_REAL)) continue;
            GeData v = data ? list[k].GetGeData() : GeData(list[k].GetValue());
            const GeData given = v;
            const auto where = [&] { return Field(Index(kplace, k), data ? "data" : "value"); };
            gate.Pass(id[0].id, dtype, &v, where, notes_, limited);
            if (!data && v.GetReal() != given.GetReal()) list[k].SetValue(v.GetReal());
            if (data && v != given) list[k].SetGeData(v);
          }
        }
      }
    } catch (...) {
      for (CTrack* t : tracks) delete t;
      throw;
    }
    // The file's tracks replace any the node's Init made.
    for (CTrack* t : node->Tracks()) delete t;
    node->Tracks() = std::move(tracks);
    if (BaseDocument* doc = node->GetDocument()) doc->StructureChanged();
  }

  // Filled in place: nested containers are moved, never copied.
  void Container(const rjson& j, const std::string& place, int depth, BaseContainer& bc) {
    if (depth > kMaxDepth) Fail(place, "containers nested deeper than " + std::to_string(kMaxDepth) + " levels");
    RequireObject(j, place);
    for (const auto& item : j.items()) {
      const std::string& key = item.key();
      const rjson& value = item.value();
      LONG id = 0;
      Bool ok = false;
      id = String(key).ToLong(&ok);
      // Only the canonical spelling, so that two keys cannot name one id.
      if (!ok || std::to_string(id) != key) Fail(place, "\"" + key + "\" is not a decimal container id");
      GeData v = Under([&] { return Entry(place, id); }, [&] { return Value(value, std::string(), depth); });
      bc.SetData(id, GeData());
      *bc.GetDataPointer(id) = std::move(v);
    }
  }

  GeData Value(const rjson& j, const std::string& place, int depth) {
    if (!j.is_object()) Fail(place, "expected a typed value {\"type\": ..., \"value\": ...}");
    const rjson& tj = Require(j, "type", place);
    if (!tj.is_string()) Fail(place, "expected a value type name");
    const std::string& type = tj.get_ref<const std::string&>();
    if (type == "nil") return GeData();
    const rjson& v = Require(j, "value", place);
    if (type == "long") return GeData(static_cast<int>(JsonToLong(v, place)));
    if (type == "llong") return GeData(JsonToLLong(v, place));
    if (type == "real") return GeData(JsonToReal(v, place));
    if (type == "time") return GeData(JsonToTime(v, place));
    if (type == "vector") return GeData(JsonToVector(v, place));
    if (type == "matrix") return GeData(JsonToMatrix(v, place));
    if (type == "string") return GeData(JsonToText(v, place));
    if (type == "filename") return GeData(Filename(JsonToText(v, place)));
    if (type == "link") return GeData(ResolveLink(v, place));
    if (type == "container") {
      GeData d{BaseContainer(j.contains("id") ? JsonToLong(j["id"], Field(place, "id")) : 0)};
      Container(v, place, depth + 1, *d.GetContainer());
      return d;
    }
    if (type == "custom") {
      const LONG id = CurrentTypeId(JsonToLong(Require(j, "id", place), Field(place, "id")));
      auto io = CustomIOs().find(id);
      if (io == CustomIOs().end() || !io->second.from_json) Fail(place, "unknown custom data type " + std::to_string(id));
      String error;
      std::unique_ptr<CustomDataType> value = io->second.from_json(v.dump(), &error);
      if (!value)
        Fail(place, error.empty() ? "not a value of custom data type " + std::to_string(id) : std::string(error));
      if (value->GetTypeId() != id)
        Fail(place, "the reader of custom data type " + std::to_string(id) + " made a value of type " +
                        std::to_string(value->GetTypeId()));
      return GeData(*value);
    }
    Fail(place, "unknown value type \"" + type + "\"");
  }

  // Null for a null link; an error for a path that leads nowhere.
  BaseList2D* ResolveLink(const rjson& j, const std::string& place) {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("object") || !j["object"].is_array() || j["object"].empty())
      Fail(place, "expected a link {\"object\": [index, ...]} (and \"tag\": index) or null");
    if (!indexed_) IndexTree();
    BaseObject* op = nullptr;
    for (const rjson& ij : j["object"]) {
      const LONG i = JsonToLong(ij, place);
      const std::vector<std::uint64_t>& list = children_[op];
      op = i >= 0 && static_cast<size_t>(i) < list.size() ? Live<BaseObject>(list[static_cast<size_t>(i)]) : nullptr;
      if (!op) Fail(place, "link to nothing: no object at " + j["object"].dump());
    }
    if (!j.contains("tag")) return op;
    const LONG t = JsonToLong(j["tag"], Field(place, "tag"));
    const std::vector<std::uint64_t>& tags = tags_[op];
    BaseTag* tag = t >= 0 && static_cast<size_t>(t) < tags.size() ? Live<BaseTag>(tags[static_cast<size_t>(t)]) : nullptr;
    if (!tag) Fail(place, "link to nothing: the object at " + j["object"].dump() + " has no tag " + std::to_string(t));
    return tag;
  }

  // A node of the index, unless a reader has freed it since.
  template <class T>
  T* Live(std::uint64_t serial) const {
    BaseList2D* node = BaseList2D::FromSerial(serial);
    return node && node->GetDocument() == doc_ ? dynamic_cast<T*>(node) : nullptr;
  }

  // The children and tags of every object by position (the top level under
  // null), once the tree is built: a link then costs its path's length, not
  // a walk along every sibling before it.
  void IndexTree() {
    indexed_ = true;
    std::vector<BaseObject*> stack;
    for (BaseObject* op = doc_->GetFirstObject(); op; op = op->GetNext()) {
      children_[nullptr].push_back(op->GetSerial());
      stack.push_back(op);
    }
    while (!stack.empty()) {
      BaseObject* op = stack.back();
      stack.pop_back();
      std::vector<std::uint64_t>& tags = tags_[op];
      for (BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext()) tags.push_back(tag->GetSerial());
      std::vector<std::uint64_t>& children = children_[op];
      for (BaseObject* child = op->GetDown(); child; child = child->GetNext()) {
        children.push_back(child->GetSerial());
        stack.push_back(child);
      }
    }
  }

  BaseDocument* doc_;
  std::vector<Pending> pending_;
  BaseObject* pred_ = nullptr;
  size_t objects_ = 0;
  std::exception_ptr failure_;

 public:
  // Values held at their limits, each with its place.
  std::vector<std::string> notes_;

  bool indexed_ = false;
  std::unordered_map<const BaseObject*, std::vector<std::uint64_t>> children_;
  std::unordered_map<const BaseObject*, std::vector<std::uint64_t>> tags_;
};

// The parser's own tree builder, with one depth limit for every nested value
// (the tree is walked recursively later on) and the place of a number that
// does not fit a double. Each entry of the document's "objects" goes to the
// reader as soon as it is read whole, and leaves the tree: a large scene is
// never held as text, tree and nodes at once.
// The parser's events made into a tree, as the JSON library's own builder
// makes it (a key given twice keeps the later value), with the list or
// object being filled at hand.
class DomBuilder {
 public:
  explicit DomBuilder(rjson& root) : root_(root) {}
  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(rjson::number_integer_t v) { return Put(v); }
  bool number_unsigned(rjson::number_unsigned_t v) { return Put(v); }
  bool number_float(rjson::number_float_t v, const rjson::string_t&) { return Put(v); }
  bool string(rjson::string_t& v) { return Put(std::move(v)); }
  bool binary(rjson::binary_t& v) { return Put(rjson::binary(std::move(v))); }
  bool start_object(std::size_t) {
    open_.push_back(Place(rjson::value_t::object));
    return true;
  }
  bool key(rjson::string_t& k) {
    member_ = &(*open_.back())[k];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(Place(rjson::value_t::array));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    errored_ = true;
    return false;
  }
  bool is_errored() const { return errored_; }

 protected:
  // The list or object being filled, or null at the top.
  rjson* Filling() const { return open_.empty() ? nullptr : open_.back(); }

 private:
  template <class Value>
  bool Put(Value&& v) {
    Place(std::forward<Value>(v));
    return true;
  }
  template <class Value>
  rjson* Place(Value&& v) {
    if (open_.empty()) {
      root_ = rjson(std::forward<Value>(v));
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& list = open_.back()->get_ref<rjson::array_t&>();
      list.emplace_back(std::forward<Value>(v));
      return &list.back();
    }
    *member_ = rjson(std::forward<Value>(v));
    return member_;
  }

  rjson& root_;
  std::vector<rjson*> open_;
  rjson* member_ = nullptr;
  bool errored_ = false;
};

class LimitedDomParser : public DomBuilder {
 public:
  // text gives the whole text, asked for only to tell where a fault lies.
  LimitedDomParser(rjson& root, std::function<const std::string&()> text, Reader* reader)
      : DomBuilder(root), root_(root), text_(std::move(text)), reader_(reader) {}

  bool key(rjson::string_t& val) {
    if (depth_ == 1) objects_key_ = val == "objects";
    key_ = val == "keys"       ? Frame::kKeys
           : val == "tracks"   ? Frame::kTracks
           : val == "children" ? Frame::kChildren
           : val == "tags"     ? Frame::kTags
           : val == "objects"  ? Frame::kObjects
                               : Frame::kOther;
    return DomBuilder::key(val);
  }
  bool start_object(std::size_t len) {
    Open(false);
    return Enter() && DomBuilder::start_object(len);
  }
  bool start_array(std::size_t len) {
    Open(true);
    if (!Enter() || !DomBuilder::start_array(len)) return false;
    if (reader_ && depth_ == 2 && objects_key_) {
      if (streamed_) reader_->RestartObjects();
      streamed_ = true;
      objects_ = &root_["objects"];
    }
    return true;
  }
  bool end_object() {
    --depth_;
    const bool packed = Packed();
    frames_.pop_back();
    const bool ok = DomBuilder::end_object();
    // A track's key (nearly all of a baked scene) and a node below the top
    // are kept packed until they are built: as a tree a scene takes several
    // times its text.
    if (rjson* list = Filling(); ok && packed && list && list->is_array() && !list->empty()) {
      rjson& entry = list->back();
      entry = rjson::binary(rjson::to_cbor(entry));
    }
    if (objects_ && depth_ == 2) HandOver();
    return ok;
  }
  bool end_array() {
    --depth_;
    frames_.pop_back();
    const bool ok = DomBuilder::end_array();
    if (objects_ && depth_ <= 2) HandOver();
    if (depth_ < 2) objects_ = nullptr;
    return ok;
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    if (why_.empty()) {
      if (ex.id == 406) {
        why_ = Where(position - std::min(position, token.size())) + ": the number " + token + " is outside the range of a double";
      } else {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        const std::string what = ex.what();
        const size_t at = what.find("parse error");
        why_ = "not valid JSON: " + (at == std::string::npos ? what : what.substr(at));
      }
    }
    return DomBuilder::parse_error(position, token, ex);
  }

  const std::string& Why() const { return why_; }

 private:
  bool Enter() {
    if (++depth_ <= kMaxNesting) return true;
    // The position is not at hand here: count the brackets up to the one
    // past the limit.
    why_ = Where(OpeningAt(kMaxNesting + 1)) + ": values nested deeper than " + std::to_string(kMaxNesting) +
           " levels";
    return false;
  }
  // What each open list or object is, as far as packing keys goes: the
  // list a member "keys" or "tracks" opened, or another.
  // For a list: the member that opened it and what its object is. For an
  // object: what it is (the document, an object or a tag of its tree, a
  // track, or another value).
  struct Frame {
    enum Kind : unsigned char { kOther, kKeys, kTracks, kChildren, kTags, kObjects } kind;
    enum Owner : unsigned char { kValue, kDocument, kNode, kTag, kTrack } owner;
    bool array;
  };
  void Open(bool array) {
    if (frames_.empty()) {
      frames_.push_back(Frame{Frame::kOther, Frame::kDocument, array});
      return;
    }
    const Frame& up = frames_.back();
    if (!up.array) {  // a member's value
      frames_.push_back(Frame{key_, up.owner, array});
      return;
    }
    // An entry of a list: what the list holds.
    Frame::Owner owner = Frame::kValue;
    if (!array) {
      if ((up.kind == Frame::kObjects && up.owner == Frame::kDocument) ||
          (up.kind == Frame::kChildren && up.owner == Frame::kNode))
        owner = Frame::kNode;
      else if (up.kind == Frame::kTags && up.owner == Frame::kNode)
        owner = Frame::kTag;
      else if (up.kind == Frame::kTracks && up.owner != Frame::kValue && up.owner != Frame::kTrack)
        owner = Frame::kTrack;
    }
    frames_.push_back(Frame{Frame::kOther, owner, array});
  }
  // The object closing now is kept packed: a key of a track, or an object
  // or tag of the tree below the top (those at the top go to the reader
  // whole, as they are read).
  bool Packed() const {
    const size_t n = frames_.size();
    if (n < 2 || frames_[n - 1].array || !frames_[n - 2].array) return false;
    const Frame& entry = frames_[n - 1];
    const Frame& list = frames_[n - 2];
    if (entry.owner == Frame::kNode) return list.kind == Frame::kChildren;
    if (entry.owner == Frame::kTag) return true;
    return list.kind == Frame::kKeys && list.owner == Frame::kTrack;
  }

  // Byte offset of the n-th unmatched opening bracket, outside strings.
  size_t OpeningAt(int n) const {
    const std::string& text_ = this->text_();
    int open = 0;
    bool in_string = false;
    for (size_t i = 0; i < text_.size(); ++i) {
      const char c = text_[i];
      if (in_string) {
        if (c == '\\') ++i;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++open == n) return i;
      } else if (c == '}' || c == ']') {
        --open;
      }
    }
    return text_.size();
  }
  // Line and column (from 1) of the byte at offset.
  std::string Where(size_t offset) const {
    const std::string& text_ = this->text_();
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  // The entries read so far (an entry that is not an object stays until the
  // next one ends), in order.
  void HandOver() {
    for (rjson& j : *objects_) reader_->AddObject(j);
    objects_->get_ref<rjson::array_t&>().clear();
  }

  rjson& root_;
  std::function<const std::string&()> text_;
  Reader* reader_;
  int depth_ = 0;
  std::vector<Frame> frames_;
  Frame::Kind key_ = Frame::kOther;  // the member whose value comes next
  std::string why_;
  bool objects_key_ = false;  // the value being read is the document's "objects"
  bool streamed_ = false;
  rjson* objects_ = nullptr;  // the document's "objects" while it is read
};

// input: the text, or the file it is read from as it is parsed; text gives
// the whole text for a fault's place.
template <class Input>
bool ParseJson(Input&& input, const std::function<const std::string&()>& text, rjson& root, std::string& why,
               Reader* reader) {
  LimitedDomParser sax(root, text, reader);
  bool ok = false;
  try {
    ok = rjson::sax_parse(std::forward<Input>(input), &sax) && !sax.is_errored();
  } catch (const rjson::exception& e) {
    why = std::string("not valid JSON: ") + e.what();
    root = nullptr;
    return false;
  }
  if (ok) return true;
  why = sax.Why().empty() ? std::string("not valid JSON") : sax.Why();
  root = nullptr;
  return false;
}

void CollectPreOrder(BaseObject* op, std::vector<std::uint64_t>& out) {
  out.push_back(op->GetSerial());
  for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext()) out.push_back(t->GetSerial());
  for (BaseObject* c = op->GetDown(); c; c = c->GetNext()) CollectPreOrder(c, out);
}

std::string JoinPlace(const FileError& e) { return e.place.empty() ? e.message : e.place + ": " + e.message; }

void SetError(String* error, const std::string& text) {
  if (error) *error = String(text);
}

}  // namespace

// ---------------------------------------------------------------- entry points

namespace {
// The document written to text or to a file's stream.
Bool Write(const BaseDocument* doc, std::string* text, std::FILE* file, String* error) {
  if (!doc) {
    SetError(error, "no document to save");
    return false;
  }
  if (const std::string why = hostscenefile::UnsavableValue(doc); !why.empty()) {
    SetError(error, "cannot write the scene: " + why + ", which its file cannot hold");
    return false;
  }
  try {
    TextOut out(text, file);
    Writer(doc).Document(out);
    out.Put('\n');
    out.Flush();
    return true;
  } catch (const FileError& e) {
    SetError(error, JoinPlace(e));
  } catch (const TextOut::Stopped&) {
    SetError(error, "cannot write the scene: interrupted");
  } catch (const std::exception& e) {
    SetError(error, std::string("cannot write the scene: ") + e.what());
  }
  return false;
}
}  // namespace

Bool SaveToString(const BaseDocument* doc, std::string* out, String* error) {
  out->clear();
  return Write(doc, out, nullptr, error);
}

std::string SaveToString(const BaseDocument* doc) {
  std::string out;
  if (!SaveToString(doc, &out, nullptr)) out.clear();
  return out;
}

Bool Save(const BaseDocument* doc, const Filename& file, String* error) {
  if (!doc) {
    SetError(error, "no document to save");
    return false;
  }
  hostoutput::OutputFile out;
  std::string why;
  // "cannot write 'PATH': why" names the kind of file too.
  const auto cannot = [&] { SetError(error, "cannot write scene file" + why.substr(std::string("cannot write").size())); };
  if (!out.Open(file.GetString(), false, &why, hostoutput::kScene)) {
    cannot();
    return false;
  }
  if (!Write(doc, nullptr, out.Stream(), error)) return false;  // the temporary goes with out
  if (!out.Commit(&why)) {
    cannot();
    return false;
  }
  return true;
}

namespace {
// A file read in large blocks for the parser, which takes one character at a
// time: a character is then a load and a compare, where the C library's
// character read is a call and a lock. ferror tells a read that broke off.
class BlockFile {
 public:
  explicit BlockFile(std::FILE* f) : f_(f), block_(kBlock) { Fill(); }

  class Iter {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    explicit Iter(BlockFile* file = nullptr) : file_(file) {}
    const char& operator*() const { return file_->block_[file_->at_]; }
    Iter& operator++() {
      if (++file_->at_ == file_->size_) file_->Fill();
      return *this;
    }
    // Only the end is compared with: an iterator is there once the file is.
    bool operator==(const Iter& o) const { return AtEnd() == o.AtEnd(); }
    bool operator!=(const Iter& o) const { return !(*this == o); }

   private:
    bool AtEnd() const { return !file_ || file_->at_ == file_->size_; }
    BlockFile* file_;
  };
  Iter begin() const { return Iter(const_cast<BlockFile*>(this)); }
  Iter end() const { return Iter(); }

 private:
  static constexpr size_t kBlock = 1 << 20;
  void Fill() {
    at_ = 0;
    size_ = std::fread(block_.data(), 1, block_.size(), f_);
  }
  std::FILE* f_;
  std::vector<char> block_;
  size_t at_ = 0, size_ = 0;
};

// path names the file in the notes of values held at their limits. input is
// the text or the open file; text gives the whole text for a fault's place.
// read_failed tells a read that broke off (a file's) from a text cut short.
template <class Input>
BaseDocument* LoadFrom(Input&& input, const std::function<const std::string&()>& text, const std::string& path,
                       String* error, const std::function<bool()>& read_failed = {}, bool* short_of_memory = nullptr) {
  BaseDocument* doc = BaseDocument::Alloc();
  Reader reader(doc);
  rjson root;
  std::string why;
  try {
    // The parser too may run short of memory on a large text.
    if (!ParseJson(std::forward<Input>(input), text, root, why, &reader)) {
      if (read_failed && read_failed()) why = std::strerror(errno ? errno : EIO);
      SetError(error, why);
      BaseDocument::Free(doc);
      return nullptr;
    }
    reader.Document(root);
  } catch (const FileError& e) {
    SetError(error, JoinPlace(e));
    BaseDocument::Free(doc);
    return nullptr;
  } catch (const std::bad_alloc&) {
    SetError(error, "not enough memory to read the scene");
    if (short_of_memory) *short_of_memory = true;
    BaseDocument::Free(doc);
    return nullptr;
  } catch (const std::exception& e) {
    SetError(error, std::string("cannot read the scene: ") + e.what());
    BaseDocument::Free(doc);
    return nullptr;
  }
  // Every node as it stood once loaded; a node that an earlier handler freed
  // is skipped, and nodes made by the handlers get no message.
  std::vector<std::uint64_t> nodes;
  for (BaseObject* op = doc->GetFirstObject(); op; op = op->GetNext()) CollectPreOrder(op, nodes);
  for (std::uint64_t serial : nodes) {
    BaseList2D* node = BaseList2D::FromSerial(serial);
    if (node && node->GetDocument() == doc) node->Message(MSG_MULTI_DOCUMENTIMPORTED, nullptr);
  }
  for (const std::string& note : reader.notes_) GePrint(String((path.empty() ? "" : path + ": ") + note));
  return doc;
}
}  // namespace

BaseDocument* LoadFromString(const std::string& text, String* error) {
  return LoadFrom(text, [&]() -> const std::string& { return text; }, std::string(), error);
}

BaseDocument* Load(const Filename& file, String* error) {
  const std::string path = file.GetString();
  const auto fail = [&](const std::string& why) {
    SetError(error, "cannot read scene file '" + path + "': " + why);
    return nullptr;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("it is a folder");
  // A device or a pipe could be read without end, or block.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    return fail("it is not a regular file");
  try {
    errno = 0;
    // Closed however the read ends, also when memory runs short.
    struct Close {
      void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f(std::fopen(path.c_str(), "rb"));
    if (!f) return fail(std::strerror(errno ? errno : EIO));
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > kLargestScene)
      return fail("it is larger than " + std::to_string(kLargestScene >> 20) + " MiB");
    // Parsed as it is read: the text is not held besides what is made of
    // it. Only a fault's place reads it whole, once more.
    std::string whole;
    bool read_whole = false;
    const auto text = [&]() -> const std::string& {
      if (!read_whole) {
        read_whole = true;
        std::ifstream again(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
      }
      return whole;
    };
    String inner;
    bool short_of_memory = false;
    BlockFile blocks(f.get());
    BaseDocument* doc =
        LoadFrom(blocks, text, path, &inner, [&] { return std::ferror(f.get()) != 0; }, &short_of_memory);
    if (short_of_memory) return fail("not enough memory to read it");
    if (!doc) SetError(error, path + ": " + std::string(inner));
    return doc;
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to read it");
  }
}

void RegisterCustomDataIO(const CustomDataIO& io) { CustomIOs()[io.type_id] = io; }
void UnregisterCustomDataIO(LONG type_id) { CustomIOs().erase(type_id); }

void RegisterNodeIO(LONG type, NodeWriter writer, NodeReader reader) {
  NodeIOs()[type] = NodeIO{std::move(writer), std::move(reader)};
}
void UnregisterNodeIO(LONG type) { NodeIOs().erase(type); }

}  // namespace scenefile
