// The table of a run that play --csv and a script's csv step write.
#pragma once

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_output.h"
#include "host_scene.h"
#include "host_services.h"
#include "param_list.h"
#include "script_steps.h"

namespace simhost {

// Columns of a CSV of a run: objects' global positions and matrices, and
// container values, one row for every frame evaluated.
class CsvTable {
 public:
  void AddObject(const std::string& name) { objects_.push_back(name); }
  void AddMatrix(const std::string& name) { matrices_.push_back(name); }
  void AddParam(const std::string& name, LONG id) { params_.push_back({name, id}); }
  // "NAME" is an object's position, "NAME:ID" a parameter of it.
  bool AddColumn(const std::string& column, std::string* error) {
    const size_t colon = column.rfind(':');
    if (colon == std::string::npos) {
      AddObject(column);
      return true;
    }
    const std::string id = column.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(id.c_str(), &end, 10);
    if (colon == 0 || id.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) {
      *error = "a column is NAME or NAME:ID, not '" + column + "'";
      return false;
    }
    AddParam(column.substr(0, colon), static_cast<LONG>(v));
    return true;
  }

  // Every named object must be in the scene; a parameter may be a tag's.
  bool Check(BaseDocument* doc, std::string* error) const {
    std::vector<std::string> names = objects_;
    names.insert(names.end(), matrices_.begin(), matrices_.end());
    for (const auto& name : names)
      if (!FindObject(doc, name)) {
        *error = "no object named '" + name + "' in the scene";
        return false;
      }
    for (const auto& p : params_)
      if (!simhost::FindNode(doc, p.object, error)) return false;
    return true;
  }

  // An empty path is standard output. The table never replaces a file the
  // run reads (the output refuses it).
  bool Open(const std::string& path, std::string* error) {
    if (path.empty()) {
      out_ = stdout;
    } else {
      if (!file_.Open(path, true, error, hostoutput::kTable)) return false;
      out_ = file_.Stream();
    }
#ifdef _WIN32
    terminal_ = _isatty(_fileno(out_)) != 0;
#else
    terminal_ = ::isatty(::fileno(out_)) != 0;
#endif
    std::fprintf(out_, "frame,time");
    for (const auto& name : objects_)
      std::fprintf(out_, ",%s,%s,%s", Shown(CsvEscape(name + ".x")).c_str(), Shown(CsvEscape(name + ".y")).c_str(),
                   Shown(CsvEscape(name + ".z")).c_str());
    for (const auto& name : matrices_)
      for (const char* part : {"off", "v1", "v2", "v3"})
        for (const char* axis : {"x", "y", "z"})
          std::fprintf(out_, ",%s", Shown(CsvEscape(name + "." + part + "." + axis)).c_str());
    for (const auto& p : params_)
      std::fprintf(out_, ",%s", Shown(CsvEscape(p.object + ":" + std::to_string(p.id))).c_str());
    std::fprintf(out_, "\n");
    return true;
  }
  bool IsOpen() const { return out_ != nullptr; }
  std::FILE* Stream() const { return out_; }

  // An object that is gone (renamed, deleted) leaves its fields empty.
  void Row(BaseDocument* doc, LONG frame) {
    std::fprintf(out_, "%d,%.9g", frame, doc->GetTime().Get());
    for (const auto& name : objects_) {
      BaseObject* op = FindObject(doc, name);
      if (!op) {
        std::fprintf(out_, ",,,");
        continue;
      }
      const Vector p = op->GetMg().off;
      std::fprintf(out_, ",%.9g,%.9g,%.9g", p.x, p.y, p.z);
    }
    for (const auto& name : matrices_) {
      BaseObject* op = FindObject(doc, name);
      if (!op) {
        std::fprintf(out_, ",,,,,,,,,,,,");
        continue;
      }
      const Matrix m = op->GetMg();
      for (const Vector& v : {m.off, m.v1, m.v2, m.v3}) std::fprintf(out_, ",%.9g,%.9g,%.9g", v.x, v.y, v.z);
    }
    for (const auto& p : params_) {
      std::string gone;
      BaseList2D* op = simhost::FindNode(doc, p.object, &gone);
      GeData d;
      // Asked as the attribute manager asks, so the host's own entries
      // (name, position, rotation, ...) read as a plug-in's do.
      if (op) op->GetParameter(DescID(DescLevel(p.id)), d, 0);
      std::fprintf(out_, ",%s", Shown(FieldText(d, doc)).c_str());
    }
    std::fprintf(out_, "\n");
  }

  // Checks every write and puts the file in place.
  bool Close(std::string* error) {
    std::FILE* out = out_;
    out_ = nullptr;
    if (out == stdout) {
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        *error = std::string("cannot write the table to standard output: ") + std::strerror(errno);
        return false;
      }
      return true;
    }
    return !out || file_.Commit(error);
  }

 private:
  struct ParamColumn {
    std::string object;
    LONG id;
  };
  std::vector<std::string> objects_, matrices_;
  std::vector<ParamColumn> params_;
  // A table a terminal shows is printed as a message is: a name's bytes
  // are never a terminal's controls. A file keeps them as they are.
  std::string Shown(const std::string& field) const { return terminal_ ? hostlog::Printable(field) : field; }

  hostoutput::OutputFile file_;
  std::FILE* out_ = nullptr;
  bool terminal_ = false;
};

}  // namespace simhost
