/*
 * Implements the commands that read an opened scene, each reporting failure through Fail and
 * passing an interruption's status 130 through unchanged. Play turns its options into a CsvTable,
 * checks the columns against the scene and opens the output, then plays the frames with one row
 * per frame. It closes the table whatever the outcome. Render picks a camera or an object to frame
 * and refuses an unwritable picture path before any frame is evaluated. It then plays every frame
 * before the wanted one and renders that frame. Params writes each named node's listing to
 * standard output.
 */
#include "scene_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "csv_table.h"
#include "frame_run.h"
#include "host_draw.h"
#include "host_file.h"
#include "host_output.h"
#include "host_services.h"
#include "interrupts.h"
#include "param_list.h"
#include "script_steps.h"

namespace simhost {

int Play(BaseDocument* doc, const std::vector<std::string>& args) {
  // Both ends default to the scene's frames, and either option may override one end; the from <=
  // to check waits until every option is read, so their order does not matter.
  LONG from = 0, to = 0;
  std::string error;
  if (!SceneFrames(doc, &from, &to, &error)) return Fail("play: " + error);
  std::string csv_path;
  CsvTable table;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // Every option takes a value; --param is the last branch below, reached only for it.
    if (opt != "--from" && opt != "--to" && opt != "--csv" && opt != "--object" && opt != "--matrix" && opt != "--param")
      return Fail("play: unknown option '" + opt + "'");
    if (i + 1 >= args.size()) return Fail("play: " + opt + " needs a value");
    const std::string& v = args[++i];
    if (opt == "--from" || opt == "--to") {
      if (!ParseLong(v, opt == "--from" ? &from : &to)) return Fail("play: bad number in '" + opt + " " + v + "'");
    } else if (opt == "--csv") {
      csv_path = v;
    } else if (opt == "--object") {
      table.AddObject(v);
    } else if (opt == "--matrix") {
      table.AddMatrix(v);
    } else if (v.find(':') == std::string::npos || !table.AddColumn(v, &error)) {
      return Fail("play: --param wants NAME:ID, got '" + v + "'");
    }
  }
  if (from > to) return Fail("play: the first frame " + std::to_string(from) + " lies after the last " + std::to_string(to));
  if (!table.Check(doc, &error)) return Fail("play: " + InScene() + error);
  if (!table.Open(csv_path, &error)) {
    // Only an interruption while opening gives 130 here; any other open failure takes Fail's
    // status.
    if (!Interrupted()) return Fail("play: " + error);
    // A named pipe's reader was waited for.
    Fail("play: interrupted before '" + csv_path + "' could be opened; nothing played");
    return 130;
  }

  std::string why;
  const int status = PlayFrames(doc, from, to, [&](LONG frame) { table.Row(doc, frame); }, &why, table.Stream());
  // The rows played so far are kept, also after a break or a failure.
  if (!table.Close(&error)) return Fail("play: " + error);
  if (status != 0) {
    // An interruption carries no scene prefix, only its reason.
    Fail("play: " + (status == 130 ? std::string() : InScene()) + why);
    return status;
  }
  return 0;
}

int Render(BaseDocument* doc, const std::vector<std::string>& args) {
  LONG frame = -1;
  std::string out, look_at, camera;
  hostdraw::RenderOptions opts;
  // Options are read in pairs, stepping by two, so a trailing option without a value fails at the
  // next line.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Fail("render: " + args[i] + " needs a value");
    const std::string& v = args[i + 1];
    if (args[i] == "--frame") {
      if (!ParseLong(v, &frame)) return Fail("render: bad number '" + v + "'");
    } else if (args[i] == "--out") {
      out = v;
    } else if (args[i] == "--size") {
      // The split is at the first 'x': "640x480" gives width 640 and height 480.
      size_t x = v.find('x');
      if (x == std::string::npos || !ParseLong(v.substr(0, x), &opts.width) || !ParseLong(v.substr(x + 1), &opts.height))
        return Fail("render: --size wants WxH, got '" + v + "'");
    } else if (args[i] == "--look-at") {
      look_at = v;
    } else if (args[i] == "--camera") {
      camera = v;
    } else if (args[i] == "--margin") {
      char* end = nullptr;
      opts.margin = std::strtod(v.c_str(), &end);
      // The negated range test also refuses "nan", because every comparison with NaN is false;
      // "0.5" fails as out of range.
      if (v.empty() || *end || !(opts.margin >= 0.0 && opts.margin <= 0.45))
        return Fail("render: --margin wants a share of the picture from 0 to 0.45, got '" + v + "'");
    } else {
      return Fail("render: unknown option '" + args[i] + "'");
    }
  }
  // A frame of -1 means --frame was never given; an explicit negative frame is refused the same
  // way.
  if (frame < 0 || out.empty()) return Fail("render needs --frame N and --out PICTURE.png");
  if (!look_at.empty() && !camera.empty()) return Fail("render: --look-at and --camera are two views: give one");
  std::string error;
  if (!camera.empty()) {
    opts.camera = simhost::FindObject(doc, camera);
    if (!opts.camera) return Fail("render: " + InScene() + "no object named '" + camera + "' in the scene");
    if (opts.camera->GetType() != Ocamera) return Fail("render: " + InScene() + "'" + camera + "' is no camera object");
  } else if (!look_at.empty()) {
    opts.frame = simhost::FindObject(doc, look_at);
    if (!opts.frame) return Fail("render: " + InScene() + "no object named '" + look_at + "' in the scene");
  }
  // Refused before the frames are played: also a folder, a missing folder
  // or one that cannot be written to.
  if (std::string why = hostoutput::OutputRefusal(out, hostoutput::kPicture);
      !why.empty() || !(why = hostoutput::DestinationFault(out, false)).empty())
    return Fail("render: cannot write '" + out + "': " + why);
  LONG first = 0, last = 0;
  if (!SceneFrames(doc, &first, &last, &error)) return Fail("render: " + error);
  if (frame < first || frame > last)
    return Fail("render: frame " + std::to_string(frame) + " lies outside the scene's frames " + std::to_string(first) +
                " to " + std::to_string(last));
  // Frames before the wanted one are evaluated in order, as playing would.
  if (frame > first) {
    // The wanted frame itself is left to RenderFrame; when frame equals first, nothing is played
    // here.
    const int status = PlayFrames(doc, first, frame - 1, nullptr, &error);
    if (status != 0) {
      Fail("render: " + (status == 130 ? std::string() : InScene()) + error);
      return status;
    }
  }
  String why;
  const StopLeavesNothing all_or_nothing("simhost: render: interrupted while writing " + out + "; nothing written\n");
  if (!hostdraw::RenderFrame(doc, frame, Filename(String(out)), opts, &why)) {
    // A render failure caused by a break reports 130 with its own line instead of the renderer's
    // reason.
    if (Interrupted()) {
      Fail("render: interrupted while writing " + out + "; nothing written");
      return 130;
    }
    return Fail("render: " + why);
  }
  return 0;
}

int Params(BaseDocument* doc, const std::vector<std::string>& names) {
  if (names.empty()) return Fail("params needs SCENE and an OBJECT (or OBJECT/TAG) to list");
  // The first name that finds no node stops the command, and listings already written stay on
  // standard output.
  for (const std::string& name : names) {
    std::string error;
    BaseList2D* node = simhost::FindNode(doc, name, &error);
    if (!node) return Fail("params: " + InScene() + error);
    // Pending host output is flushed first so it comes before this node's listing rather than
    // inside it.
    hostlog::FlushOutput();
    simhost::ListParameters(doc, node, stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace simhost
