// A save never writes a scene its reader would refuse: the same gate judges
// what is written as what is read, so a value a plug-in computed past it (an
// output gone infinite) stops the save with its place rather than leaving a
// file that no longer loads.
#include "scene_saved_values.h"

#include <cmath>
#include <string>

#include "host_animation.h"
#include "host_description.h"
#include "host_scene.h"

namespace hostscenefile {
namespace {

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string Where(const BaseList2D* node, const std::string& what) {
  return "'" + std::string(hostdesc::ShownName(node)) + "': " + what;
}

// The gate's verdict on a value as the reader would pass it; empty when
// taken or held.
std::string Refused(LONG id, const GeData& value) {
  GeData v = value;
  String why;
  if (hostdesc::GateValue(id, v.GetType(), nullptr, String(), &v, &why) != hostdesc::GATE_REFUSED) return std::string();
  return std::string(why);
}

std::string Node(const BaseList2D* node) {
  // The reader holds a plug-in's node to its description: every value it
  // keeps or keys is a number a run can use.
  Description desc;
  BaseList2D* plain = const_cast<BaseList2D*>(node);
  const bool described = plain->GetNodeData() && hostdesc::GetNodeDescription(plain, &desc);
  if (described)
    for (const auto& [id, value] : node->GetDataInstance()->Entries())
      if (std::string why = Refused(id, value); !why.empty()) return Where(node, why);
  for (const CTrack* track : node->Tracks()) {
    const LONG id = track->GetDescriptionID()[0].id;
    for (const CKey& key : track->GetCurve()->Keys()) {
      if (std::string why = Refused(0, GeData(key.GetTime())); !why.empty())
        return Where(node, "a key of parameter " + std::to_string(id) + ": " + why);
      if (!described) continue;
      std::string why = key.GetGeData().GetType() == DA_NIL ? Refused(id, GeData(key.GetValue()))
                                                            : Refused(id, key.GetGeData());
      if (!why.empty()) return Where(node, "a key: " + why);
    }
  }
  return std::string();
}

std::string Object(const BaseObject* op) {
  if (std::string why = Refused(0, GeData(op->GetMl())); !why.empty()) return Where(op, "its matrix: " + why);
  if (!Finite(op->GetRelRot())) return Where(op, "its rotation is no finite vector");
  if (!Finite(op->GetRelScale())) return Where(op, "its scale is no finite vector");
  if (std::string why = Node(op); !why.empty()) return why;
  for (const BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext())
    if (std::string why = Node(tag); !why.empty()) return why;
  for (const BaseObject* child = op->GetDown(); child; child = child->GetNext())
    if (std::string why = Object(child); !why.empty()) return why;
  return std::string();
}

}  // namespace

std::string UnsavableValue(const BaseDocument* doc) {
  for (const BaseObject* op = doc->GetFirstObject(); op; op = op->GetNext())
    if (std::string why = Object(op); !why.empty()) return why;
  return std::string();
}

}  // namespace hostscenefile
