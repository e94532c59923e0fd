#include "demo_command.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "host_animation.h"
#include "host_file.h"
#include "host_output.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "param_list.h"
#include "script_steps.h"

namespace simhost {

namespace {

// The plug-in ids and parameters the demo drives. The host knows no plug-in,
// so they are spelled out here as a user would find them.
enum : LONG {
  kSimAddCar = 1020,     // the Sim's "add car" button
  kCarDirectBits = 9900, // direct input: 1 steering, 2 throttle
  kCarDirectSteer = 9901,
  kCarDirectThrottle = 9902,
  kCarWheelDiameterFront = 1020,
  kCarBodyLink = 5600,
  kCarHubLink = 5602,    // + wheel
  // The car's buttons that add parts to its rig.
  kCarSteeringWheel = 2032,
  kCarThrottlePedal = 2037,
  kCarBrakePedal = 2042,
  kCarHandBrake = 2047,
  kCarBrakeLight = 2052,
  kCarSprings = 2064,
  kCarSkidMarks = 2089,
  kCarOutputObject = 2001,
};

struct DemoOptions {
  std::string out = "demo_out";
  double seconds = 10.0;
  double throttle = 1.0;
  double steer = 0.0;
};

}  // namespace

int Demo(const std::vector<std::string>& args) {
  DemoOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Fail("demo: " + args[i] + " needs a value");
    const std::string& v = args[++i];
    try {
      if (args[i - 1] == "--out") o.out = v;
      else if (args[i - 1] == "--seconds") o.seconds = std::stod(v);
      else if (args[i - 1] == "--throttle") o.throttle = std::stod(v);
      else if (args[i - 1] == "--steer") o.steer = std::stod(v);
      else return Fail("demo: unknown option '" + args[i - 1] + "'");
    } catch (const std::logic_error&) {
      return Fail("demo: bad number '" + v + "'");
    }
  }
  if (!(o.seconds > 0.0 && o.seconds <= 3600.0)) return Fail("demo: --seconds wants a time in (0, 3600]");
  if (!(o.throttle >= 0.0 && o.throttle <= 1.0)) return Fail("demo: --throttle wants a value in [0, 1]");
  if (!(o.steer >= -1.0 && o.steer <= 1.0)) return Fail("demo: --steer wants a value in [-1, 1]");
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) return Fail("demo: cannot make " + o.out + ": " + ec.message());

  BaseDocument* doc = BaseDocument::Alloc();
  if (!doc) return Fail("demo: no document");
  struct Closer {
    BaseDocument*& d;
    ~Closer() { BaseDocument::Free(d); }
  } closer{doc};
  SetActiveDocument(doc);
  const LONG fps = doc->GetFps();
  const LONG frames = static_cast<LONG>(std::lround(o.seconds * fps));
  doc->SetMaxTime(BaseTime(static_cast<Real>(frames), static_cast<Real>(fps)));
  doc->SetLoopMaxTime(doc->GetMaxTime());

  BaseObject* sim = BaseObject::Alloc(kSimType);
  if (!sim) return Fail("demo: the simulation object is not registered (is vanto loaded?)");
  doc->InsertObject(sim, nullptr, nullptr);
  DescID add_car(kSimAddCar);
  sim->Message(MSG_DESCRIPTION_COMMAND, &add_car);
  BaseObject* car = sim->GetDown();
  while (car && car->GetType() != kCarType) car = car->GetNext();
  if (!car) return Fail("demo: the simulation's add-car button made no car");
  // The car's own buttons: instruments, springs, skid marks and the output
  // object, so that the scene shows them moving.
  for (LONG button : {kCarSteeringWheel, kCarThrottlePedal, kCarBrakePedal, kCarHandBrake, kCarBrakeLight,
                      kCarSprings, kCarSkidMarks, kCarOutputObject}) {
    DescID press(button);
    car->Message(MSG_DESCRIPTION_COMMAND, &press);
  }
  doc->SetActiveObject(car);

  // The driver, keyed as a user would: the run clears the direct inputs when
  // it starts, and the animation pass sets them again on every later frame,
  // so the saved scene drives the same way when it is played.
  const std::pair<LONG, GeData> inputs[] = {
      {kCarDirectBits, GeData(1 | 2)}, {kCarDirectSteer, GeData(o.steer)}, {kCarDirectThrottle, GeData(o.throttle)}};
  for (const auto& [id, value] : inputs) {
    CTrack* track = CTrack::Alloc(car, DescID(id));
    if (!track || !car->InsertTrackSorted(track)) {
      CTrack::Free(track);
      return Fail("demo: cannot key the car's inputs");
    }
    track->GetCurve()->AddKey(BaseTime(0.0))->SetGeData(value);
  }

  const std::string csv_path = (std::filesystem::path(o.out) / "demo_path.csv").string();
  hostoutput::OutputFile csv_file;
  std::string error;
  if (!csv_file.Open(csv_path, false, &error, hostoutput::kTable)) return Fail("demo: " + error);
  std::FILE* csv = csv_file.Stream();
  std::fprintf(csv,
               "frame,time,x,y,z,heading_deg,speed_kmh,speed_ms,rpm,gear,throttle,steer,"
               "spin_fl,spin_fr,spin_rl,spin_rr,wheel_radius_m,wheel_fl_x,wheel_fl_y,wheel_fl_z\n");

  BaseThread thread;
  int status = 0;
  std::string stopped;  // why the run ended early
  double reached = 0.0;  // the time of the last frame driven
  for (LONG frame = 0; frame <= frames; ++frame) {
    if (thread.TestBreak()) {
      stopped = "interrupted at frame " + std::to_string(frame);
      status = 130;
      break;
    }
    BaseContainer* bc = car->GetDataInstance();
    const size_t boxes = hostlog::Dialogs().size();
    doc->SetTime(BaseTime(static_cast<Real>(frame), static_cast<Real>(fps)));
    doc->ExecutePasses(&thread, true, true, true);
    reached = doc->GetTime().Get();

    BaseObject* body = bc->GetObjectLink(kCarBodyLink, doc);
    BaseObject* hub = bc->GetObjectLink(kCarHubLink, doc);
    const Matrix m = body ? body->GetMg() : Matrix();
    const Vector w = hub ? hub->GetMg().off : Vector();
    const double heading = std::atan2(m.v3.x, m.v3.z) * 180.0 / pi;
    const double radius = bc->GetReal(kCarWheelDiameterFront) / 2.0 / 100.0;
    std::fprintf(csv, "%d,%.9g,%.9g,%.9g,%.9g,%.9g", frame, doc->GetTime().Get(), m.off.x, m.off.y, m.off.z, heading);
    for (LONG id : {2500, 2501, 2502, 2503, 2504, 2507, 2510, 2511, 2512, 2513})
      std::fprintf(csv, ",%s", FieldText(bc->GetData(id)).c_str());
    std::fprintf(csv, ",%.9g,%.9g,%.9g,%.9g\n", radius, w.x, w.y, w.z);
    // An engine failure shows a message box: the run stops there, as play
    // does, and the rows until then are kept.
    if (std::string box = simhost::NewBox(boxes); !box.empty()) {
      stopped = "frame " + std::to_string(frame) + ": " + box;
      status = 1;
      break;
    }
  }
  if (!csv_file.Commit(&error)) return Fail("demo: " + error);

  const std::string scene_path = (std::filesystem::path(o.out) / "demo_scene.json").string();
  String why;
  if (!scenefile::Save(doc, Filename(String(scene_path)), &why)) return Fail("demo: " + std::string(why));

  const BaseContainer* bc = car->GetDataInstance();
  BaseObject* body = bc->GetObjectLink(kCarBodyLink, doc);
  const Vector p = body ? body->GetMg().off : Vector();
  std::printf("demo: %.2f s, car at (%.1f, %.1f, %.1f), %.1f km/h in gear %d, %d rpm\n", reached, p.x, p.y, p.z,
              bc->GetReal(2500), bc->GetLong(2503), bc->GetLong(2502));
  std::printf("%s\n", Printed("demo: wrote " + csv_path + " and " + scene_path).c_str());
  std::fflush(stdout);
  if (!stopped.empty()) Fail("demo: " + stopped);
  return status;
}

}  // namespace simhost
