// The one gate every value passes on its way into a parameter, whichever way
// it comes in: a scene file's container and keys, a script's set, a
// plug-in's settings file. Values a run could not use are refused, and
// numbers beyond what the description allows are held at its limits, with a
// line that says so.
#include <cmath>
#include <cstdio>
#include <string>

#include "host_description.h"
#include "host_loader.h"

namespace hostdesc {
namespace {

// Numbers as the notes show them: enough digits to tell values apart.
std::string Number(Real v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string Shown(const GeData& v) {
  switch (v.GetType()) {
    case DA_LONG: return std::to_string(v.GetLong());
    case DA_LLONG: return std::to_string(v.GetLLong());
    case DA_REAL: return Number(v.GetReal());
    case DA_VECTOR: {
      const Vector c = v.GetVector();
      return "(" + Number(c.x) + ", " + Number(c.y) + ", " + Number(c.z) + ")";
    }
    case DA_TIME: {
      const BaseTime t = v.GetTime();
      return "{" + Number(t.GetNumerator()) + ", " + Number(t.GetDenominator()) + "}";
    }
    default: return std::string();
  }
}

bool AnyNaN(const GeData& v) {
  switch (v.GetType()) {
    case DA_REAL: return std::isnan(v.GetReal());
    case DA_VECTOR: {
      const Vector c = v.GetVector();
      return std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z);
    }
    case DA_MATRIX: {
      const Matrix m = v.GetMatrix();
      for (const Vector& c : {m.off, m.v1, m.v2, m.v3})
        if (std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z)) return true;
      return false;
    }
    case DA_TIME: return std::isnan(v.GetTime().GetNumerator()) || std::isnan(v.GetTime().GetDenominator());
    default: return false;
  }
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
  if (AnyNaN(*value)) return refuse("a number, not NaN");
  if (value->GetType() == DA_TIME && !(value->GetTime().GetDenominator() > 0.0))
    return refuse("a time with a positive denominator, not " + Shown(*value));

  if (!entry) return GATE_TAKEN;
  const bool has_min = entry->GetType(DESC_MIN) != DA_NIL, has_max = entry->GetType(DESC_MAX) != DA_NIL;
  if (!has_min && !has_max) return GATE_TAKEN;
  const Real lo = entry->GetReal(DESC_MIN), hi = entry->GetReal(DESC_MAX);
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
  GeData held;
  switch (value->GetType()) {
    case DA_LONG:
    case DA_LLONG: {
      const Real v = static_cast<Real>(value->GetType() == DA_LONG ? value->GetLong() : value->GetLLong());
      const Real h = hold(v);
      // Only a held number becomes an int: a 64-bit one inside the limits
      // stays as it came.
      if (which) held = GeData(static_cast<int>(h));
      break;
    }
    case DA_REAL: held = GeData(hold(value->GetReal())); break;
    case DA_VECTOR: {
      const Vector v = value->GetVector();
      held = GeData(Vector(hold(v.x), hold(v.y), hold(v.z)));
      break;
    }
    default: return GATE_TAKEN;
  }
  if (!which) return GATE_TAKEN;
  if (note)
    *note = String("'" + std::string(object) + "': " + parameter + " " + Shown(*value) + " is held at its " + which +
                   " value " + Number(which[0] == 'l' ? lo : hi));
  *value = held;
  return GATE_HELD;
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
