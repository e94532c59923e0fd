// check_example NAME CSV: reads what `simhost play` wrote for an example
// scene (see run_example.cmake for the columns) and checks what the scene is
// for. Exit 0 when every check holds; each failed check is printed.
#include <algorithm>

#include "csv_checks.h"
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "example_scenes.h"

namespace {

using namespace examples;
using csvcheck::Expect;
using csvcheck::ReadCsv;
using csvcheck::Row;
using csvcheck::failures;

const double kPi = 3.14159265358979323846;
// Half the length of the car the Sim's button makes (its body is 4.5 m).
const double kHalfCar = 225.0;



double Get(const Row& r, const std::string& column) {
  auto it = r.find(column);
  if (it == r.end()) {
    std::printf("FAILED: no column %s\n", column.c_str());
    ++failures;
    return 0.0;
  }
  return it->second;
}

// The body's place, heading (degrees, 0 along +z) and pitch (degrees, nose
// up positive) from its matrix columns; speed from the car's output.
double X(const Row& r) { return Get(r, "Body.off.x"); }
double Y(const Row& r) { return Get(r, "Body.off.y"); }
double Z(const Row& r) { return Get(r, "Body.off.z"); }
double Heading(const Row& r) { return std::atan2(Get(r, "Body.v3.x"), Get(r, "Body.v3.z")) * 180.0 / kPi; }
double Pitch(const Row& r) { return std::asin(std::clamp(Get(r, "Body.v3.y"), -1.0, 1.0)) * 180.0 / kPi; }
double Speed(const Row& r) { return Get(r, "Car:2501"); }

const Row& At(const std::vector<Row>& rows, double seconds) {
  const size_t i = static_cast<size_t>(std::lround(seconds * kFps));
  return rows[std::min(i, rows.size() - 1)];
}

// Full throttle along +z, then a steady turn.
void CheckDrive(const std::vector<Row>& rows) {
  const Row& start = rows.front();
  const Row& turn = At(rows, kDriveTurnFrom);
  const Row& last = rows.back();
  Expect(std::fabs(X(turn)) < 1.0 && std::fabs(Heading(turn)) < 0.5, "straight along +z before the turn", X(turn));
  Expect(Z(turn) > 1000.0, "more than 10 m driven in the first 2 s", Z(turn));
  Expect(Speed(turn) > 10.0, "faster than 10 m/s after 2 s at full throttle", Speed(turn));
  Expect(std::fabs(Y(last) - Y(start)) < 10.0, "the body keeps its ride height", Y(last));
  const double h = Heading(last);
  Expect(std::fabs(h) > 45.0 && std::fabs(h) < 135.0, "the car turns by a quarter circle or so", h);
  Expect(std::fabs(X(last)) > 1000.0, "the car leaves the z axis", X(last));
  // The wheel stays turned one way, so the heading only ever moves that way.
  int wrong = 0;
  double prev = Heading(At(rows, kDriveTurnTo));
  for (size_t i = static_cast<size_t>(kDriveTurnTo * kFps) + 1; i < rows.size(); ++i) {
    const double now = Heading(rows[i]);
    if ((now - prev) * h < 0.0) ++wrong;
    prev = now;
  }
  Expect(wrong == 0, "the heading turns steadily one way", wrong);
  Expect(Speed(last) > 5.0, "the car is still under way", Speed(last));
  // A gearbox that hunts shifts back within moments of a shift.
  int flips = 0;
  double lastShift = -1.0, lastSense = 0.0;
  for (size_t i = 1; i < rows.size(); ++i) {
    const double sense = Get(rows[i], "Car:2503") - Get(rows[i - 1], "Car:2503");
    if (sense == 0.0) continue;
    const double t = static_cast<double>(i) / kFps;
    if (sense * lastSense < 0.0 && t - lastShift < 1.0) ++flips;
    lastShift = t;
    lastSense = sense;
  }
  Expect(flips == 0, "no gear flips back within a second of a shift", flips);
  Expect(Get(At(rows, kDriveTurnFrom + 1.0), "Car:2503") >= 2, "second gear reached", 0);
}

double DistanceToPolyline(double x, double z, const std::vector<Point2>& pts) {
  double best = 1e30;
  for (size_t i = 1; i < pts.size(); ++i) {
    const double ax = pts[i - 1].x, az = pts[i - 1].z, vx = pts[i].x - ax, vz = pts[i].z - az;
    const double t = std::clamp(((x - ax) * vx + (z - az) * vz) / (vx * vx + vz * vz), 0.0, 1.0);
    best = std::min(best, std::hypot(x - ax - t * vx, z - az - t * vz));
  }
  return best;
}

// The autopilot keeps the car on the S-bend and stops it after the end.
void CheckRoute(const std::vector<Row>& rows) {
  const std::vector<Point2> pts = RoutePoints();
  const Point2 end = pts.back();
  double worst = 0.0, fastest = 0.0;
  for (const Row& r : rows) {
    if (Z(r) <= end.z) worst = std::max(worst, DistanceToPolyline(X(r), Z(r), pts));
    fastest = std::max(fastest, Speed(r));
  }
  Expect(worst < 100.0, "never more than 1 m off the route", worst);
  const Row& last = rows.back();
  Expect(std::fabs(X(last) - end.x) < 100.0, "ends in line with the route's last straight", X(last) - end.x);
  Expect(Z(last) > end.z - 200.0 && Z(last) < end.z + 1500.0, "ends near the route's end", Z(last) - end.z);
  Expect(std::fabs(Heading(last)) < 5.0, "ends heading along the last straight", Heading(last));
  Expect(Speed(last) < 1.0, "stops after the route", Speed(last));
  // 30 km/h is 8.3 m/s: the autopilot holds about that.
  Expect(fastest > 6.0 && fastest < 11.0, "drives at about the table's speeds", fastest);
}

// Full throttle into a wall: the car stops at it and does not pass it.
void CheckCrash(const std::vector<Row>& rows) {
  const double near_face = kWallZ - 0.5 * kWallSize[2];
  double furthest = -1e30, fastest = 0.0;
  for (const Row& r : rows) {
    furthest = std::max(furthest, Z(r));
    fastest = std::max(fastest, Speed(r));
  }
  const Row& last = rows.back();
  Expect(furthest + kHalfCar > near_face - 20.0, "the car reaches the wall", furthest + kHalfCar - near_face);
  Expect(furthest < near_face, "the body never passes the wall's face", furthest - near_face);
  Expect(fastest > 10.0, "the car hits the wall at speed", fastest);
  Expect(Speed(last) < 0.2, "the car stands at the wall at the end", Speed(last));
  Expect(std::fabs(Get(last, "Wall.z") - kWallZ) < 1e-6, "the wall stays where it is", Get(last, "Wall.z"));
  Expect(Y(last) > 30.0 && Y(last) < 120.0, "the car stays on its wheels", Y(last));
}

// "Go" gives 80 % throttle at the start; "Brake and turn" brakes and steers
// once the car is within its radius; the car stops there, turned.
void CheckMarkers(const std::vector<Row>& rows) {
  const Row& early = At(rows, 2.0);
  Expect(std::fabs(Get(early, "Car:2504") - kGoThrottle / 100.0) < 1e-6, "Go's throttle drives the car", Get(early, "Car:2504"));
  Expect(Get(early, "Car:2505") == 0.0, "no brake before the second marker", Get(early, "Car:2505"));
  Expect(std::fabs(X(early)) < 1.0, "straight before the second marker", X(early));
  // The first frame with the brake on.
  size_t braked = rows.size();
  for (size_t i = 0; i < rows.size() && braked == rows.size(); ++i)
    if (Get(rows[i], "Car:2505") > 0.0) braked = i;
  Expect(braked < rows.size(), "the second marker brakes", 0);
  if (braked >= rows.size()) return;
  // The car is within the radius when the marker takes over (the frame ends
  // up to one frame's travel later).
  const Row& b = rows[braked];
  const double reach = kMarkerRadius + Speed(b) * 100.0 / kFps + 5.0;
  Expect(std::hypot(X(b), Z(b) - kTurnMarkerZ) < reach, "braking starts at the marker", std::hypot(X(b), Z(b) - kTurnMarkerZ));
  Expect(Z(b) < kTurnMarkerZ, "braking starts before the marker's centre", Z(b));
  const Row& last = rows.back();
  Expect(std::fabs(Get(last, "Car:2505") - kTurnBrake / 100.0) < 1e-6, "the brake holds the marker's value", Get(last, "Car:2505"));
  Expect(std::fabs(Get(last, "Car:2507")) > 0.5, "the steering holds the marker's value", Get(last, "Car:2507"));
  Expect(Speed(last) < 0.1, "the car stops", Speed(last));
  Expect(std::fabs(Heading(last)) > 30.0, "the car turned after the marker", Heading(last));
  Expect(Z(last) > Z(b), "the car stops beyond where it braked", Z(last) - Z(b));
}

// The tread links run round the track with the car: each is under the car,
// goes over the top and back, and a link on the ground stays put.
void CheckTracks(const std::vector<Row>& rows) {
  const Row& last = rows.back();
  Expect(Z(last) > 2000.0, "the tracked car drives more than 20 m", Z(last));
  Expect(std::fabs(X(last)) < 10.0 && std::fabs(Heading(last)) < 1.0, "straight along +z", X(last));
  for (const char* side : {"TreadLeft", "TreadRight"}) {
    const std::string s = side;
    double low = 1e30, high = -1e30, far = 0.0, slid = 0.0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      const double y = Get(r, s + ".y"), z = Get(r, s + ".z");
      low = std::min(low, y);
      high = std::max(high, y);
      far = std::max(far, std::fabs(z - Z(r)));
      // On the lower run the link lies on the ground while the car rolls over it.
      if (i > 0 && y < 10.0 && Get(rows[i - 1], s + ".y") < 10.0)
        slid = std::max(slid, std::fabs(z - Get(rows[i - 1], s + ".z")));
    }
    Expect(low < 10.0, s + " touches the ground", low);
    Expect(high > 50.0, s + " goes over the top of the track", high);
    Expect(far < 2.0 * kHalfCar, s + " stays with the car", far);
    Expect(slid < 5.0, s + " does not slide on the ground", slid);
  }
}

// Height of the ramp's surface at z (on the ramp).
double RampHeight(double z) { return (z - kRampStartZ) * std::tan(kRampDegrees * kPi / 180.0); }

// The car drives up the ramp: it rides on its surface at its slope.
void CheckGround(const std::vector<Row>& rows) {
  const Row& start = rows.front();
  const double ride = Y(start);
  const double top = kRampStartZ + kRampLength * std::cos(kRampDegrees * kPi / 180.0);
  int on_ramp = 0;
  double worst_height = 0.0, worst_pitch = 0.0, highest = -1e30;
  for (const Row& r : rows) {
    highest = std::max(highest, Y(r));
    // The whole car on the ramp, clear of both edges.
    if (Z(r) - kHalfCar < kRampStartZ + 200.0 || Z(r) + kHalfCar > top - 50.0) continue;
    ++on_ramp;
    // The body rides its rest height above the surface, measured square to it.
    const double clearance = (Y(r) - RampHeight(Z(r))) * std::cos(kRampDegrees * kPi / 180.0);
    worst_height = std::max(worst_height, std::fabs(clearance - ride));
    worst_pitch = std::max(worst_pitch, std::fabs(Pitch(r) - kRampDegrees));
  }
  Expect(on_ramp > 30, "more than a second on the ramp", on_ramp);
  Expect(worst_height < 15.0, "the body rides on the ramp at its height", worst_height);
  Expect(worst_pitch < 3.0, "the body takes the ramp's slope", worst_pitch);
  Expect(highest > 0.8 * RampHeight(top) + ride, "the car climbs the ramp", highest);
  const Row& before = At(rows, 1.0);
  Expect(Z(before) + kHalfCar < kRampStartZ && std::fabs(Y(before) - ride) < 2.0, "on the flat ground before the ramp",
         Y(before));
  // After the ramp's top edge the car comes down on the ground again.
  const Row& last = rows.back();
  Expect(Z(last) > top, "the car drives off the ramp's top", Z(last));
  Expect(std::fabs(Y(last) - ride) < 20.0, "it lands on the ground again", Y(last));
}

// ---------------------------------------------------------------- scripts

// track_rig.txt: the Rotelix tag's buttons build a track rig on the car of
// drive.json, which then drives straight for 2 s and turns. Its first left
// tread link runs round the track with the car.
void CheckTrackRig(const std::vector<Row>& rows) {
  const Row& last = rows.back();
  Expect(Get(last, "Body.z") > 2000.0, "the tracked car drives more than 20 m", Get(last, "Body.z"));
  Expect(Get(rows.front(), "Car/Rotelix:2100") == 1.0, "the tag counts the one return-roller pair", 0);
  double low = 1e30, high = -1e30, far = 0.0, slid = 0.0;
  const size_t straight = static_cast<size_t>(kDriveTurnFrom * kFps);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const double y = Get(r, "TreadLeft.y");
    low = std::min(low, y);
    high = std::max(high, y);
    far = std::max(far, std::hypot(Get(r, "TreadLeft.x") - Get(r, "Body.x"), Get(r, "TreadLeft.z") - Get(r, "Body.z")));
    // On the lower run, while the car drives straight, the link lies on the
    // ground as the car rolls over it.
    if (i > 0 && i <= straight && y < 10.0 && Get(rows[i - 1], "TreadLeft.y") < 10.0)
      slid = std::max(slid, std::fabs(Get(r, "TreadLeft.z") - Get(rows[i - 1], "TreadLeft.z")));
  }
  Expect(low < 10.0, "the tread link touches the ground", low);
  Expect(high > 50.0, "the tread link goes over the top of the track", high);
  Expect(far < 2.0 * kHalfCar, "the tread link stays with the car", far);
  Expect(slid < 5.0, "the tread link does not slide on the ground", slid);
}

// The cells of a CSV as text, for the columns that hold vectors ("x y z").
std::vector<std::map<std::string, std::string>> ReadCells(const char* path) {
  std::vector<std::map<std::string, std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> names;
  if (!std::getline(in, line)) return rows;
  std::stringstream head(line);
  for (std::string name; std::getline(head, name, ',');) names.push_back(name);
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::map<std::string, std::string> row;
    size_t k = 0;
    for (std::string cell; std::getline(cells, cell, ',') && k < names.size(); ++k) row[names[k]] = cell;
    rows.push_back(row);
  }
  return rows;
}

struct Vec {
  double x = 0.0, y = 0.0, z = 0.0;
};
// An empty or missing cell (before the tag first writes it) reads zero.
Vec ParseVec(const std::map<std::string, std::string>& row, const std::string& column) {
  Vec v;
  if (auto it = row.find(column); it != row.end()) std::stringstream(it->second) >> v.x >> v.y >> v.z;
  return v;
}

// obstacle.txt: a crash cylinder 12 m ahead, radius 1 m, its Kolvaris tag's
// outputs in the table: the car stops at it, and the impact point and the
// push lie where and as the car hit it.
void CheckObstacle(const std::vector<Row>& rows, const char* path) {
  const double pillar_z = 1200.0, radius = 100.0;
  const auto cells = ReadCells(path);
  Expect(cells.size() == rows.size(), "the table reads the same as text", static_cast<double>(cells.size()));
  if (cells.size() != rows.size()) return;
  size_t hit = rows.size();
  double fastest = 0.0, furthest = -1e30;
  for (size_t i = 0; i < rows.size(); ++i) {
    fastest = std::max(fastest, Speed(rows[i]));
    furthest = std::max(furthest, Get(rows[i], "Body.z"));
    const Vec push = ParseVec(cells[i], "Pillar/Kolvaris:2001");
    if (hit == rows.size() && push.z != 0.0) hit = i;
  }
  Expect(hit < rows.size(), "the tag publishes a push on the obstacle", 0);
  if (hit == rows.size()) return;
  Expect(Speed(rows[hit - 1]) > 8.0, "the car hits the obstacle at speed", Speed(rows[hit - 1]));
  // Before the hit nothing has touched the obstacle.
  const Vec before = ParseVec(cells[hit - 1], "Pillar/Kolvaris:2001");
  Expect(before.x == 0.0 && before.y == 0.0 && before.z == 0.0, "no push before the hit", before.z);
  // The car drives along +z: it pushes the obstacle that way, and hits it on
  // the side that faces it, within the obstacle's outline.
  const Vec push = ParseVec(cells[hit], "Pillar/Kolvaris:2001");
  const Vec at = ParseVec(cells[hit], "Pillar/Kolvaris:2000");
  Expect(push.z > 0.0 && std::fabs(push.x) < push.z, "the push points along the car's travel", push.z);
  Expect(at.z < pillar_z && std::hypot(at.x, at.z - pillar_z) < radius + 20.0, "the impact point lies on the car's side",
         at.z);
  const Row& last = rows.back();
  Expect(furthest < pillar_z - radius, "the body never passes the obstacle's face", furthest);
  Expect(Speed(last) < 0.2, "the car stands at the obstacle at the end", Speed(last));
  Expect(Get(last, "Pillar.z") == pillar_z && Get(last, "Pillar.x") == 0.0, "the obstacle stays where it is",
         Get(last, "Pillar.z"));
}

// help.txt: what the help command's dialog showed, one line a run.
int CheckHelp(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // Windows writes its lines with CR LF and its paths with backslashes.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::replace(line.begin(), line.end(), '\\', '/');
    lines.push_back(line);
  }
  const char* topics[] = {"?c=car", "", "?c=sim", "?c=kv", "?c=rx"};
  Expect(lines.size() == std::size(topics), "one page for every run of the command", static_cast<double>(lines.size()));
  const std::string start = "Vanto Help: dialog 1034669 shows ";
  for (size_t i = 0; i < lines.size() && i < std::size(topics); ++i) {
    const std::string end = "/vanto/manual/pages/index_en.html" + std::string(topics[i]);
    const bool ok = lines[i].rfind(start, 0) == 0 && lines[i].size() > end.size() &&
                    lines[i].compare(lines[i].size() - end.size(), end.size(), end) == 0;
    Expect(ok, "run " + std::to_string(i + 1) + " shows the page ..." + end + " (" + lines[i] + ")", 0);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: check_example NAME CSV\n");
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help") return CheckHelp(argv[2]);
  std::vector<Row> rows;
  if (!ReadCsv(argv[2], rows)) {
    std::printf("FAILED: cannot read %s\n", argv[2]);
    return 1;
  }
  if (name == "drive") CheckDrive(rows);
  else if (name == "route") CheckRoute(rows);
  else if (name == "crash") CheckCrash(rows);
  else if (name == "markers") CheckMarkers(rows);
  else if (name == "tracks") CheckTracks(rows);
  else if (name == "ground") CheckGround(rows);
  else if (name == "track_rig") CheckTrackRig(rows);
  else if (name == "obstacle") CheckObstacle(rows, argv[2]);
  else {
    std::fprintf(stderr, "check_example: no example named '%s'\n", name.c_str());
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
