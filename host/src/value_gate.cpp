// The one gate every value passes on its way into a parameter, whichever way
// it comes in: a scene file's container and keys, a script's set, a
// plug-in's settings file. Values a run could not use are refused, and
// numbers beyond what the description allows are held at its limits, with a
// line that says so.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host_description.h"
#include "host_loader.h"

namespace hostdesc {
namespace {

// Numbers as the notes show them: never two different values alike.
std::string Number(Real v) { return RealToString(v); }

// The pieces in one buffer, appended in turn: a literal put before a
// temporary string is inserted at its front, which one compiler's inlining
// takes for an overlapping copy.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

std::string Shown(const Vector& c) { return Joined({"(", Number(c.x), ", ", Number(c.y), ", ", Number(c.z), ")"}); }

std::string Shown(const GeData& v) {
  switch (v.GetType()) {
    case DA_LONG: return std::to_string(v.GetLong());
    case DA_LLONG: return std::to_string(v.GetLLong());
    case DA_REAL: return Number(v.GetReal());
    case DA_VECTOR: return Shown(v.GetVector());
    case DA_MATRIX: {
      const Matrix m = v.GetMatrix();
      return Joined({"{off ", Shown(m.off), ", v1 ", Shown(m.v1), ", v2 ", Shown(m.v2), ", v3 ", Shown(m.v3), "}"});
    }
    case DA_TIME: {
      const BaseTime t = v.GetTime();
      return Joined({"{", Number(t.GetNumerator()), ", ", Number(t.GetDenominator()), "}"});
    }
    default: return std::string();
  }
}

// Every number a value holds, for the NaN and infinity checks.
template <class Test>
bool AnyNumber(const GeData& v, const Test& test) {
  const auto vector = [&](const Vector& c) { return test(c.x) || test(c.y) || test(c.z); };
  switch (v.GetType()) {
    case DA_REAL: return test(v.GetReal());
    case DA_VECTOR: return vector(v.GetVector());
    case DA_MATRIX: {
      const Matrix m = v.GetMatrix();
      return vector(m.off) || vector(m.v1) || vector(m.v2) || vector(m.v3);
    }
    case DA_TIME: return test(v.GetTime().GetNumerator()) || test(v.GetTime().GetDenominator());
    default: return false;
  }
}

bool IsInteger(LONG type) { return type == DA_LONG || type == DA_LLONG; }

// The values a cycle entry offers, as its line lists them ("0, 1, 2").
std::string Offered(const BaseContainer& cycle) {
  std::string list;
  for (const auto& e : cycle.Entries()) list += (list.empty() ? "" : ", ") + std::to_string(e.first);
  return list;
}

}  // namespace

const char* ValueWord(LONG type) {
  switch (type) {
    case DA_LONG: return "an integer";
    case DTYPE_BOOL: return "a bool";
    case DA_REAL: return "a real";
    case DA_TIME: return "a time";
    case DA_VECTOR: return "a vector";
    case DA_MATRIX: return "a matrix";
    case DA_STRING: return "a string";
    case DA_FILENAME: return "a filename";
    case DA_ALIASLINK: return "a link";
    default: return nullptr;
  }
}

Bool Fits(LONG dtype, LONG type) {
  const bool number = type == DA_LONG || type == DA_LLONG || type == DA_REAL;
  switch (dtype) {
    case DA_LONG:
    case DTYPE_BOOL:
    case DA_REAL: return number;
    case DA_FILENAME: return type == DA_FILENAME || type == DA_STRING;
    default: return type == dtype;
  }
}

LONG GateValue(LONG id, LONG dtype, const BaseContainer* entry, const String& object, GeData* value, String* note) {
  if (note) note->clear();
  if (!value || value->GetType() == DA_NIL) return GATE_TAKEN;
  const String name = entry ? entry->GetString(DESC_NAME) : String();
  const std::string parameter =
      "parameter " + std::to_string(id) + (name.empty() ? std::string() : " (" + std::string(name) + ")");
  const auto refuse = [&](const std::string& why) {
    // Id 0: a value that stands for no parameter (a document's time).
    if (note) *note = String(id == 0 ? "expected " + why : parameter + " takes " + why);
    return GATE_REFUSED;
  };
  if (ValueWord(dtype) && !Fits(dtype, value->GetType())) {
    const LONG type = value->GetType();
    const char* word = type == DA_LLONG ? "an integer" : type == DA_CONTAINER ? "a container" : ValueWord(type);
    return refuse(std::string(ValueWord(dtype)) + ", not " + (word ? word : "custom data"));
  }
  if (AnyNumber(*value, [](Real v) { return std::isnan(v); })) return refuse("a number, not NaN");
  // An infinite value is as unusable as a NaN: no limit would hold it
  // meaningfully, and a time or a position of inf never comes.
  if (AnyNumber(*value, [](Real v) { return std::isinf(v); })) return refuse("a finite number, not " + Shown(*value));
  // A matrix's axes have lengths (its scale, which a saved scene writes):
  // an axis whose length overflows is as unusable as an infinity.
  if (value->GetType() == DA_MATRIX) {
    const Matrix m = value->GetMatrix();
    for (const Vector& axis : {m.v1, m.v2, m.v3})
      if (!std::isfinite(axis.GetLength())) return refuse("a matrix whose axes have finite lengths, not " + Shown(*value));
  }
  if (value->GetType() == DA_TIME && !(value->GetTime().GetDenominator() > 0.0))
    return refuse("a time with a positive denominator, not " + Shown(*value));
  // A time is read as the seconds it gives: two finite parts can still give
  // an infinity (-1 over the least denormal).
  if (value->GetType() == DA_TIME && !std::isfinite(value->GetTime().Get()))
    return refuse("a time of finitely many seconds, not " + Shown(*value));
  // A bool is read as an int that is 0 or not: a wider integer or a
  // fraction would read as false whatever it meant, so a bool takes 0 and 1
  // alone, kept as an int.
  if (dtype == DTYPE_BOOL && value->GetType() != DA_LONG) {
    const Real v = value->GetReal();
    if (v != 0.0 && v != 1.0) return refuse("a bool (0 or 1), not " + Shown(*value));
    *value = GeData(static_cast<int>(v));
  }
  if (dtype == DTYPE_BOOL && value->GetType() == DA_LONG && value->GetLong() != 0 && value->GetLong() != 1)
    return refuse("a bool (0 or 1), not " + Shown(*value));

  // A number comes in the parameter's own type: an integer parameter takes
  // whole numbers only, a real one keeps what an integer said as a real.
  const bool whole = dtype == DA_LONG;
  if (whole && value->GetType() == DA_REAL) {
    const Real v = value->GetReal();
    if (v != std::floor(v)) return refuse("a whole number, not " + Shown(*value));
  }
  if (dtype == DA_REAL && IsInteger(value->GetType())) *value = GeData(value->GetReal());

  const bool has_min = entry && entry->GetType(DESC_MIN) != DA_NIL;
  const bool has_max = entry && entry->GetType(DESC_MAX) != DA_NIL;
  const Real lo = has_min ? entry->GetReal(DESC_MIN) : 0.0, hi = has_max ? entry->GetReal(DESC_MAX) : 0.0;
  const char* which = nullptr;  // the limit a value was held at
  const auto hold = [&](Real v) {
    if (has_min && v < lo) {
      which = "least";
      return lo;
    }
    if (has_max && v > hi) {
      which = "greatest";
      return hi;
    }
    return v;
  };
  const GeData given = *value;
  switch (value->GetType()) {
    case DA_LONG:
    case DA_LLONG:
    case DA_REAL: {
      const bool integer = IsInteger(value->GetType());
      // The integer exactly as it came, not through a double: 2^53 + 1 stays.
      const LLONG n = integer ? value->GetLLong() : 0;
      const Real v = integer ? static_cast<Real>(n) : value->GetReal();
      const Real h = hold(v);
      if (whole) {
        // An integer parameter keeps an int: what does not fit one is
        // refused, as it would be read back wrapped.
        if (!(h >= -2147483648.0 && h <= 2147483647.0))
          return refuse("an integer from -2147483648 to 2147483647, not " + Shown(given));
        *value = GeData(static_cast<int>(which || !integer ? h : static_cast<Real>(n)));
      } else if (which) {
        // Held in the type the limit says: a fractional limit is a real's.
        *value = integer && h == std::floor(h) && std::fabs(h) <= 2147483647.0 ? GeData(static_cast<int>(h)) : GeData(h);
      }
      break;
    }
    case DA_VECTOR: {
      const Vector v = value->GetVector();
      const Vector h(hold(v.x), hold(v.y), hold(v.z));
      if (which) *value = GeData(h);
      break;
    }
    default: break;
  }
  // A cycle offers its values only: any other reads as an entry the menu
  // does not have.
  if (whole && entry && entry->GetType(DESC_CYCLE) == DA_CONTAINER) {
    const BaseContainer cycle = entry->GetContainer(DESC_CYCLE);
    if (!cycle.Entries().empty() && cycle.GetType(value->GetLong()) == DA_NIL) {
      *value = given;
      return refuse("one of " + Offered(cycle) + ", not " + Shown(given));
    }
  }
  if (!which) return GATE_TAKEN;
  if (note)
    *note = String(Joined({"'", std::string(object), "': ", parameter, " ", Shown(given), " is held at its ",
                           which, " value ", Number(which[0] == 'l' ? lo : hi)}));
  return GATE_HELD;
}

Bool ReadNumberText(const std::string& text, GeData* out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (!*end && errno == 0) {
    *out = n >= INT32_MIN && n <= INT32_MAX ? GeData(static_cast<int>(n)) : GeData(static_cast<LLONG>(n));
    return true;
  }
  // An overflow or a denormal sets ERANGE: the value read is still the one
  // the text means (an infinity, the denormal), which the gate judges.
  const Real v = std::strtod(text.c_str(), &end);
  if (*end) return false;
  *out = GeData(v);
  return true;
}

String ShownName(const BaseList2D* node) {
  const std::string name = node->GetName();
  return name.empty() ? String(hostregistry::WithoutSortPrefix(hostregistry::TypeName(node->GetType()))) : String(name);
}

LONG GateParameter(BaseList2D* node, LONG id, GeData* value, String* note) {
  if (note) note->clear();
  if (!node || !value) return GATE_TAKEN;
  Description desc;
  const DescEntry* entry = GetNodeDescription(node, &desc) ? desc.Find(DescID(id)) : nullptr;
  // A parameter the description does not show keeps the type it holds.
  const LONG dtype = entry ? entry->dtype : node->GetDataInstance()->GetType(id);
  return GateValue(id, dtype, entry ? &entry->settings : nullptr, ShownName(node), value, note);
}

}  // namespace hostdesc
