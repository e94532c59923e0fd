// Scene files: the conversions between host values and their JSON form that
// the reader (scene_reader.cpp) and the writer (scene_writer.cpp) share, the
// faults they throw, and the tables of custom data and node data readers and
// writers the plug-ins register.

#include "scene_values.h"

#include <bit>
#include <cstdio>
#include <limits>
#include <memory>

#include "host_animation.h"

namespace scenefile::values {
namespace {
// Points of a point-level key: a list of [x, y, z].
CustomDataIO PointLevelIO() {
  CustomDataIO io;
  io.type_id = CUSTOMDATATYPE_POINTLEVEL;
  io.name = "point level";
  // Each point is written through VectorToJson, so a non-finite coordinate keeps its string form.
  io.to_json = [](const CustomDataType& c) {
    json points = json::array();
    for (const Vector& p : static_cast<const PointLevelData&>(c).Points()) points.push_back(VectorToJson(p));
    return points.dump();
  };
  io.from_json = [](const std::string& text, String* error) -> std::unique_ptr<CustomDataType> {
    // Parsing without exceptions turns malformed text into a non-array value, which falls through
    // to "expected a list of points" instead of throwing.
    const rjson j = rjson::parse(text, nullptr, false);
    auto data = std::make_unique<PointLevelData>();
    if (j.is_array()) {
      for (size_t i = 0; i < j.size(); ++i) {
        // JsonToVector's own message is replaced here, so the error names the failing point's
        // index, such as "point 3", and not a JSON place.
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
}  // namespace

// Only the two listed old identifiers are replaced by their current ones; any other id, known or
// not, comes back unchanged.
LONG CurrentTypeId(LONG id) {
  if (id == ID_POINTLEVEL_TRACK_OLD) return ID_POINTLEVEL_TRACK;
  if (id == CUSTOMDATATYPE_POINTLEVEL_OLD) return CUSTOMDATATYPE_POINTLEVEL;
  return id;
}

// A function-local static means the table exists on first use, so plug-ins can register into it
// whenever they run. It starts with the point-level entry, which a later registration with the
// same type id replaces.
std::map<LONG, CustomDataIO>& CustomIOs() {
  static std::map<LONG, CustomDataIO> table = {{CUSTOMDATATYPE_POINTLEVEL, PointLevelIO()}};
  return table;
}
std::map<LONG, NodeIO>& NodeIOs() {
  static std::map<LONG, NodeIO> table;
  return table;
}

void Fail(const std::string& place, const std::string& message) { throw FileError{place, message}; }

// An empty place yields the bare message; otherwise "objects[2]: expected an object".
std::string JoinPlace(const FileError& e) { return e.place.empty() ? e.message : e.place + ": " + e.message; }

void SetError(String* error, const std::string& text) {
  if (error) *error = String(text);
}

// Field and Below join with a dot, while Index and Entry append brackets. Entry quotes the id, as
// in objects["42"], because JSON object keys are strings.
std::string Field(const std::string& place, const char* key) { return place.empty() ? key : place + "." + key; }
std::string Index(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }
std::string Entry(const std::string& place, LONG id) { return place + "[\"" + std::to_string(id) + "\"]"; }

// Brackets attach directly and names take a dot. For example, "objects[2]" below "[0]" gives
// "objects[2][0]", and below "tags" gives "objects[2].tags".
std::string Below(const std::string& place, const std::string& rel) {
  if (rel.empty()) return place;
  if (place.empty()) return rel;
  return rel[0] == '[' ? place + rel : place + "." + rel;
}

// ---------------------------------------------------------------- text and numbers

bool IsValidUtf8(const std::string& s) {
  // The lead byte's high bits give the sequence length, and each continuation byte must be
  // 10xxxxxx and adds six bits to cp. A sequence cut off by the end of the string fails.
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

// Valid UTF-8 is stored as a plain JSON string. Any other byte string becomes {"bytes": hex} with
// two lowercase digits per byte, so byte 0xff is written "ff" and the exact bytes survive a round
// trip.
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
  // The hex form is accepted only as an object whose single key is "bytes", holding an even-length
  // string. Digits may be either case.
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

// JSON has no literal for infinity or NaN, so these become strings. Only the NaN whose bits equal
// quiet_NaN is written "nan". Any other NaN, such as one with its sign bit set, is written as "0x"
// and 16 hex digits of its raw bits so its exact bits come back on reading.
json RealToJson(Real v) {
  if (std::isfinite(v)) return v;
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const auto bits = std::bit_cast<std::uint64_t>(v);
  if (bits == std::bit_cast<std::uint64_t>(std::numeric_limits<Real>::quiet_NaN())) return "nan";
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(bits));
  return buf;
}

std::string RealText(Real v) {
  // The dump of a non-finite value keeps its quotes, as in "\"inf\"".
  if (!std::isfinite(v)) return RealToJson(v).dump();
  char buf[64];
  const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  return std::string(static_cast<const char*>(buf), end);
}

// This is the inverse of RealToJson: a JSON number, or one of the strings "inf", "-inf", "nan", or
// an 18-character "0x" form. The 18 characters are "0x" plus 16 hex digits, which fill 64 bits
// exactly.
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
  // Floating-point JSON numbers are not integers here and are refused. Unsigned values are
  // accepted only up to INT64_MAX.
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<LLONG>();
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<LLONG>(j.get<std::uint64_t>());
  Fail(place, "expected a 64-bit integer");
}

LONG JsonToLong(const rjson& j, const std::string& place) {
  // The value must fit in 32 bits. For example, 3000000000 arrives unsigned and exceeds INT32_MAX,
  // so it fails, while -5 passes the signed range check.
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
  // The array needs exactly three elements, and each must pass TryJsonToReal, so "inf" or a hex
  // NaN is allowed as a component.
  if (!j.is_array() || j.size() != 3 || !TryJsonToReal(j[0], &v.x) || !TryJsonToReal(j[1], &v.y) ||
      !TryJsonToReal(j[2], &v.z))
    Fail(place, "expected a vector of 3 numbers");
  return v;
}

// A missing key is reported at the enclosing object's place. JsonToMatrix and JsonToTime call
// RequireObject before this.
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
  // Each bad axis is reported at its own field place, such as "m.v1".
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

BaseTime PlayedTime(const rjson& j, const std::string& place) {
  GeData t(JsonToTime(j, place));
  String why;
  if (hostdesc::GateValue(0, DA_TIME, nullptr, String(), &t, &why) == hostdesc::GATE_REFUSED) Fail(place, why);
  return t.GetTime();
}

}  // namespace scenefile::values

namespace scenefile {

// Indexing by type_id means a second registration for the same id replaces the first.
void RegisterCustomDataIO(const CustomDataIO& io) { values::CustomIOs()[io.type_id] = io; }
void UnregisterCustomDataIO(LONG type_id) { values::CustomIOs().erase(type_id); }

// NodeIOs starts empty, so a node type is handled only after a plug-in registers both a writer and
// a reader for it.
void RegisterNodeIO(LONG type, NodeWriter writer, NodeReader reader) {
  values::NodeIOs()[type] = values::NodeIO{std::move(writer), std::move(reader)};
}
void UnregisterNodeIO(LONG type) { values::NodeIOs().erase(type); }

}  // namespace scenefile
