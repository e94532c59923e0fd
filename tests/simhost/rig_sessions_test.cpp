// The car's rig and the wheel-rig tag driven as a user drives them, through
// scripted sessions of simhost: a caterpillar track stays round the car's
// wheels however its folder stands, an extra axle's skid marks and springs
// take the wheel size of the axle's group, and the rig button makes missing
// suspension tops of the size the car's units give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Write;

constexpr double kPi = 3.14159265358979323846;

// A fresh folder holding the scene the sessions start from.
fs::path CaseFolder(const std::string& name, const json& scene) {
  const fs::path dir = simhostproc::FreshFolder("rig_sessions", name);
  Write(dir / "scene.json", scene.dump(1));
  return dir;
}

json DriveScene() { return json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json")); }

Result RunScript(const fs::path& dir, const std::string& script) {
  Write(dir / "script.txt", script);
  return simhostproc::Simhost(dir, "run script.txt");
}

struct Vec {
  double x = 0, y = 0, z = 0;
  Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec operator*(double s) const { return {x * s, y * s, z * s}; }
};

Vec V(const json& a) { return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()}; }

// An object's matrix as a saved scene holds it: an offset and three axes.
struct Mat {
  Vec off, v1{1, 0, 0}, v2{0, 1, 0}, v3{0, 0, 1};
  Vec Dir(const Vec& p) const { return v1 * p.x + v2 * p.y + v3 * p.z; }
  Vec operator*(const Vec& p) const { return off + Dir(p); }
  Mat operator*(const Mat& m) const { return {*this * m.off, Dir(m.v1), Dir(m.v2), Dir(m.v3)}; }
};

Mat Inverse(const Mat& m) {
  auto cross = [](const Vec& a, const Vec& b) {
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const Vec r1 = cross(m.v2, m.v3), r2 = cross(m.v3, m.v1), r3 = cross(m.v1, m.v2);
  const double det = dot(m.v1, r1);
  Mat inv{{}, Vec{r1.x, r2.x, r3.x} * (1 / det), Vec{r1.y, r2.y, r3.y} * (1 / det), Vec{r1.z, r2.z, r3.z} * (1 / det)};
  inv.off = inv.Dir(m.off) * -1.0;
  return inv;
}

// Every object of a saved scene by name, with its global matrix, in tree order.
struct Placed {
  const json* node;
  Mat mg;
};
using Scene = std::map<std::string, std::vector<Placed>>;

void Collect(const json& objects, const Mat& parent, Scene& out) {
  for (const json& o : objects) {
    const json& m = o["matrix"];
    const Mat mg = parent * Mat{V(m["off"]), V(m["v1"]), V(m["v2"]), V(m["v3"])};
    out[o.value("name", "")].push_back({&o, mg});
    Collect(o["children"], mg, out);
  }
}

Scene Load(const fs::path& file, json& keep) {
  keep = json::parse(Read(file));
  Scene s;
  Collect(keep["objects"], Mat{}, s);
  return s;
}

const Placed& One(const Scene& s, const std::string& name) {
  static const Placed none{nullptr, {}};
  const auto it = s.find(name);
  EXPECT_TRUE(it != s.end()) << name;
  return it == s.end() ? none : it->second.front();
}

double DistanceYZ(const Vec& a, const Vec& b) { return std::hypot(a.y - b.y, a.z - b.z); }

// ---------------------------------------------------------------- the track rig and its folder

// The track rig of examples/track_rig.txt built on the car of drive.json:
// end pairs of radius 30, one roller pair of radius 10, the tracks 5 inside
// every wheel, tread links. The car's wheels are 64 across and stand at
// x -76 / 76, z 132 and -125, 40 below the body's origin.
constexpr double kSide = 76.0, kInset = 5.0, kRoadRadius = 32.0, kEndRadius = 30.0, kRollerRadius = 10.0;
// One diameter beyond the front axle, the outermost one.
constexpr double kEndZ = 132.0 + 2 * kEndRadius;

const char* const kBuildRig =
    "set Car/Rotelix 1090 true\n"
    "press Car/Rotelix 1505\n"
    "press Car/Rotelix 1515\n"
    "press Car/Rotelix 1530\n"
    "press Car/Rotelix 1552\n"
    "press Car/Rotelix 1605\n";

// What of the rig a check reads, all in the car body's frame.
struct TrackRig {
  std::vector<Vec> points[2], handles[2], links;
  Vec hubs[2][2];  // [side][front, rear]
  Vec ends[2][2];  // [side][front, rear]
  Vec rollers[2];
  Vec axles[2][3];  // the x axes of the front and rear end wheels and of the roller
};

TrackRig ReadRig(const fs::path& file) {
  json keep;
  const Scene s = Load(file, keep);
  const Mat toBody = Inverse(One(s, "Body").mg);
  TrackRig rig;
  const char* const sides[2] = {"L", "R"};
  for (int side = 0; side < 2; ++side) {
    const std::string l = sides[side];
    const Placed& track = One(s, "Track " + l);
    if (!track.node) return rig;
    const Mat m = toBody * track.mg;
    const json& data = (*track.node)["data"];
    for (const json& p : data["points"]) rig.points[side].push_back(m * V(p));
    for (const json& t : data["tangents"])
      for (const json& h : t) rig.handles[side].push_back(m.Dir(V(h)));
    for (const json& link : (*track.node)["children"]) rig.links.push_back(toBody * (track.mg * V(link["matrix"]["off"])));
    rig.hubs[side][0] = toBody * One(s, "Wheel F" + l).mg.off;
    rig.hubs[side][1] = toBody * One(s, "Wheel R" + l).mg.off;
    const char* const wheels[3] = {"End Wheel Front ", "End Wheel Rear ", "Return Roller "};
    for (int k = 0; k < 3; ++k) {
      const Mat m = toBody * One(s, wheels[k] + l).mg;
      (k < 2 ? rig.ends[side][k] : rig.rollers[side]) = m.off;
      rig.axles[side][k] = m.v1;
    }
  }
  return rig;
}

void ExpectNear(const Vec& got, const Vec& want, const std::string& what, double tol = 1e-6) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The track runs in the plane of its side's wheels and round each wheel: it
// touches the wheel's circle less the inset and never cuts into it.
void ExpectRoundTheWheels(const TrackRig& rig, double dx) {
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "left" : "right");
    const double x = (side == 0 ? -kSide : kSide) + dx;
    ASSERT_EQ(rig.points[side].size(), 11u);
    for (const Vec& p : rig.points[side]) EXPECT_NEAR(p.x, x, 1e-6) << "a track point off its side's plane";
    struct Wheel {
      const char* what;
      Vec at;
      double radius;
      bool rigs;  // the rig's own wheel, in the track's plane
    } wheels[] = {{"front road wheel", rig.hubs[side][0], kRoadRadius, false},
                  {"rear road wheel", rig.hubs[side][1], kRoadRadius, false},
                  {"front end wheel", rig.ends[side][0], kEndRadius, true},
                  {"rear end wheel", rig.ends[side][1], kEndRadius, true},
                  {"roller", rig.rollers[side], kRollerRadius, true}};
    for (const Wheel& w : wheels) {
      if (w.rigs) {
        EXPECT_NEAR(w.at.x, x, 1e-6) << w.what << " off its side's plane";
      }
      double nearest = std::numeric_limits<double>::infinity();
      for (const Vec& p : rig.points[side]) nearest = std::min(nearest, DistanceYZ(p, w.at));
      EXPECT_NEAR(nearest, w.radius - kInset, 1e-6) << w.what;
    }
    // The rig's wheels turn about the car's axles, as the road wheels do.
    for (const Vec& a : rig.axles[side]) ExpectNear(Vec{std::fabs(a.x), a.y, a.z}, Vec{1, 0, 0}, "a wheel's axle");
  }
}

struct FolderFrame {
  const char* what;
  Vec off, hpb;
  bool before;  // moved and turned before the rig was built, else after
};

void PrintTo(const FolderFrame& f, std::ostream* os) { *os << f.what; }

class TrackRigFolder : public ::testing::TestWithParam<FolderFrame> {};

// The rig built as examples/track_rig.txt builds it, with its folder standing
// as the row says: made so before the rig (the folder is in the scene, the
// builders put the rig into it) or moved and turned once the rig stood. The
// session saves the rig at rest and after 4 s of driving, when the car has
// turned some 37 degrees and leans into the bend.
void BuildAndDrive(const std::string& name, const FolderFrame& f, TrackRig& rest, TrackRig& driven) {
  json scene = DriveScene();
  const std::string place = "set \"Track Rig\" 903 " + std::to_string(f.off.x) + " " + std::to_string(f.off.y) +
                            " " + std::to_string(f.off.z) + "\nset \"Track Rig\" 904 " + std::to_string(f.hpb.x) +
                            " " + std::to_string(f.hpb.y) + " " + std::to_string(f.hpb.z) + "\n";
  std::string script = "load scene.json\ntag Car Rotelix\n";
  if (f.before) {
    json& body = scene["objects"][0]["children"][0]["children"][0];
    ASSERT_EQ(body["name"], "Body");
    body["children"].push_back({{"type", 5140},
                                 {"name", "Track Rig"},
                                 {"matrix", {{"off", {0, 0, 0}}, {"v1", {1, 0, 0}}, {"v2", {0, 1, 0}}, {"v3", {0, 0, 1}}}},
                                 {"container", json::object()},
                                 {"tracks", json::array()},
                                 {"tags", json::array()},
                                 {"children", json::array()}});
    script += place + kBuildRig;
  } else {
    script += std::string(kBuildRig) + place;
  }
  script += "frame 0\nsave rest.json\nplay 0 120\nsave driven.json\n";
  const fs::path dir = CaseFolder(name, scene);
  const Result r = RunScript(dir, script);
  ASSERT_EQ(r.rc, 0) << r.err;
  rest = ReadRig(dir / "rest.json");
  driven = ReadRig(dir / "driven.json");
}

// The folder carries the rig sideways with it; its turn never turns the rig:
// the tracks stay in the planes of the wheels and run round them, at rest
// and with the car driven and turned. End pairs stand one diameter beyond the
// outermost axle at the height of the body's origin, as in a folder left
// where it was made; a folder moved after the rig stood carries them (and
// the rollers) along.
TEST_P(TrackRigFolder, KeepsTheTracksRoundTheWheels) {
  const FolderFrame& f = GetParam();
  TrackRig plainRest, plainDriven, rest, driven;
  ASSERT_NO_FATAL_FAILURE(BuildAndDrive("plain", FolderFrame{"plain", {}, {}, false}, plainRest, plainDriven));
  ASSERT_NO_FATAL_FAILURE(BuildAndDrive("row", f, rest, driven));
  const Vec dx{f.off.x, 0, 0};
  const Vec carried = f.before ? dx : f.off;
  {
    SCOPED_TRACE("at rest");
    ASSERT_NO_FATAL_FAILURE(ExpectRoundTheWheels(rest, f.off.x));
    for (int side = 0; side < 2; ++side) {
      const double x = side == 0 ? -kSide : kSide;
      ExpectNear(rest.ends[side][0], Vec{x, 0, kEndZ} + carried, "front end wheel");
      ExpectNear(rest.ends[side][1], Vec{x, 0, -kEndZ} + carried, "rear end wheel");
      // The first roller pair stands at the folder's origin.
      ExpectNear(rest.rollers[side], Vec{x, 0, 0} + f.off, "roller");
    }
  }
  {
    SCOPED_TRACE("driven");
    ASSERT_NO_FATAL_FAILURE(ExpectRoundTheWheels(driven, f.off.x));
  }
  // Moved only sideways, the whole rig is the plain folder's, shifted.
  if (f.off.y != 0 || f.off.z != 0) return;
  for (const auto& [got, want] : {std::pair(&rest, &plainRest), std::pair(&driven, &plainDriven)}) {
    SCOPED_TRACE(got == &rest ? "at rest, as in a plain folder" : "driven, as in a plain folder");
    for (int side = 0; side < 2; ++side) {
      ASSERT_EQ(got->points[side].size(), want->points[side].size());
      for (size_t i = 0; i < want->points[side].size(); ++i)
        ExpectNear(got->points[side][i], want->points[side][i] + dx, "point " + std::to_string(i));
      ASSERT_EQ(got->handles[side].size(), want->handles[side].size());
      for (size_t i = 0; i < want->handles[side].size(); ++i)
        ExpectNear(got->handles[side][i], want->handles[side][i], "handle " + std::to_string(i));
      for (int k = 0; k < 2; ++k) ExpectNear(got->ends[side][k], want->ends[side][k] + dx, "end wheel");
      for (int k = 0; k < 3; ++k) ExpectNear(got->axles[side][k], want->axles[side][k], "a wheel's axle");
    }
    ASSERT_EQ(got->links.size(), want->links.size());
    for (size_t i = 0; i < want->links.size(); ++i)
      ExpectNear(got->links[i], want->links[i] + dx, "tread link " + std::to_string(i));
  }
}

constexpr double kRight = kPi / 2;

INSTANTIATE_TEST_SUITE_P(
    Frames, TrackRigFolder,
    ::testing::Values(FolderFrame{"moved", {12, 20, -35}, {}, true},
                      FolderFrame{"moved_after", {12, 20, -35}, {}, false},
                      FolderFrame{"heading", {}, {kRight, 0, 0}, false},
                      FolderFrame{"pitch", {}, {0, kRight, 0}, false},
                      FolderFrame{"bank", {}, {0, 0, kRight}, false},
                      FolderFrame{"heading_pitch", {}, {kRight, kRight, 0}, false},
                      FolderFrame{"pitch_bank", {}, {0, kRight, kRight}, false},
                      FolderFrame{"all_three", {}, {kRight, kRight, kRight}, false},
                      FolderFrame{"heading_pitch_before", {}, {kRight, kRight, 0}, true},
                      FolderFrame{"oblique_sideways", {12, 0, 0}, {0.3, -0.7, 1.1}, true},
                      FolderFrame{"oblique_sideways_after", {12, 0, 0}, {0.3, -0.7, 1.1}, false},
                      FolderFrame{"tilted_moved", {12, 20, -35}, {0, 0.15, 0}, true}),
    [](const ::testing::TestParamInfo<FolderFrame>& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- extra axles

// The object a saved link points to, by its path in the tree.
const json* Linked(const json& scene, const json& link) {
  if (!link.is_object() || link.value("type", "") != "link") return nullptr;
  const json* node = nullptr;
  const json* list = &scene["objects"];
  for (const json& i : link["value"]["object"]) {
    node = &(*list)[i.get<size_t>()];
    list = &(*node)["children"];
  }
  return node;
}

const json* ChildNamed(const json& node, const std::string& name) {
  for (const json& c : node["children"])
    if (c.value("name", "") == name) return &c;
  return nullptr;
}

// Three extra axles on a car whose front wheels are 60 across and 20 wide,
// the rear ones 80 and 40: a steered front axle, a front axle that does not
// steer (axle word 0x100) and a rear axle. Each axle's skid marks are as wide
// as its group's wheels and its springs stand on them as on the main axles:
// the sweep three eighths of the diameter up (the coil's height follows the
// suspension once the car is evaluated).
TEST(ExtraAxles, SkidMarksAndSpringsTakeTheWheelsOfTheAxlesGroup) {
  const fs::path dir = CaseFolder("axles", DriveScene());
  const Result r = RunScript(dir,
                             "load scene.json\n"
                             "set Car 1001 false\n"  // front and rear values apart
                             "set Car 1020 60\nset Car 1021 80\nset Car 1022 20\nset Car 1023 40\n"
                             "tag Car Rotelix\n"
                             "press Car/Rotelix 1050\npress Car/Rotelix 1050\npress Car/Rotelix 1050\n"
                             "set Car/Rotelix 1161 false\n"  // the second does not steer
                             "set Car/Rotelix 1142 1\n"      // the third is a rear axle
                             "press Car/Rotelix 1300\npress Car/Rotelix 1301\npress Car/Rotelix 1302\n"
                             "press Car/Rotelix 1320\npress Car/Rotelix 1321\npress Car/Rotelix 1322\n"
                             "save axles.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  json scene;
  const json& car = *One(Load(dir / "axles.json", scene), "Car").node;
  const json* tag = nullptr;
  for (const json& t : car["tags"])
    if (t["container"].contains("2000")) tag = &t;
  ASSERT_NE(tag, nullptr);
  const json& tc = (*tag)["container"];
  EXPECT_EQ(tc["2000"]["value"], 3);
  const struct {
    const char* what;
    int word;
    double diameter, width;
  } axles[] = {{"steered front", 0, 60, 20}, {"unsteered front", 0x100, 60, 20}, {"rear", 1, 80, 40}};
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(axles[e].what);
    EXPECT_EQ(car["container"][std::to_string(6624 + e)]["value"], axles[e].word);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      const json* sweep = Linked(scene, tc[std::to_string(1200 + 2 * e + side)]);
      ASSERT_NE(sweep, nullptr);
      const json* profile = ChildNamed(*sweep, "Profile");
      ASSERT_NE(profile, nullptr);
      const json& points = (*profile)["data"]["points"];
      ASSERT_EQ(points.size(), 2u);
      // Side 0's profile runs from -x to +x, side 1's back.
      const double half = axles[e].width / 2 * (side == 0 ? 1 : -1);
      ExpectNear(V(points[0]), Vec{-half, 0, 0}, "profile start", 1e-12);
      ExpectNear(V(points[1]), Vec{half, 0, 0}, "profile end", 1e-12);

      const json* helix = Linked(scene, tc[std::to_string(1250 + 2 * e + side)]);
      ASSERT_NE(helix, nullptr);
      // The spring's sweep, under the wheel's suspension bottom, holds it.
      const json* bottom = Linked(scene, car["container"][std::to_string(5646 + 2 * e + side)]);
      ASSERT_NE(bottom, nullptr);
      const json* spring = nullptr;
      for (const json& c : (*bottom)["children"])
        for (const json& h : c["children"])
          if (&h == helix) spring = &c;
      ASSERT_NE(spring, nullptr);
      ExpectNear(V((*spring)["matrix"]["off"]), Vec{0, 0.375 * axles[e].diameter, 0}, "spring", 1e-12);
    }
  }
}

// ---------------------------------------------------------------- the rig button

// A suspension top the user deleted is made again by the rig button, a fifth
// of a metre across in the scene's units (100 to the metre): 20.
TEST(RigButton, MakesAMissingSuspensionTopAFifthOfAMetreAcross) {
  const fs::path dir = CaseFolder("rig_button", DriveScene());
  const Result r = RunScript(dir, "load scene.json\ndelete \"Suspension FR\"\npress Car 1051\nsave rebuilt.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  json scene;
  const Scene s = Load(dir / "rebuilt.json", scene);
  const json* top = Linked(scene, (*One(s, "Car").node)["container"]["5663"]);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->value("name", ""), "Suspension FR");
  EXPECT_EQ((*top)["container"]["1001"]["value"], 20.0);
  EXPECT_EQ(s.at("Suspension FR").size(), 1u);
}

}  // namespace
