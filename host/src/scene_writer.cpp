// Scene files: the writer. The document goes out as a stream of text in
// pieces, laid out as a person would indent it, with no tree of the whole
// document or its text held at once.
//
// {"format": "simhost scene", "version": 1, "name", "fps", "time", "min_time",
//  "max_time", "loop_min_time", "loop_max_time", "active_object", "active_tag",
//  "container", "container_id"?, "tracks", "objects": [object...]}
// object: {"type", "name", "matrix", "rotation", "scale", "editor_mode",
//          "render_mode", "deform_mode", "container", "container_id"?,
//          "tracks", "data"?, "tags", "children"}
// tag:    {"type", "name", "container", "container_id"?, "tracks", "data"?}
// Container entries are keyed by their decimal id and hold {"type", "value"}.
// Links name the linked node by its place in the tree: {"object": [0, 2, 1]}
// is the second child of the third child of the first top-level object;
// {"object": [...], "tag": 1} is that object's second tag.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host_animation.h"
#include "host_output.h"
#include "host_scenefile.h"
#include "scene_saved_values.h"
#include "scene_values.h"

namespace scenefile {
namespace {
using namespace values;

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

// Where a value lies in the document, spelled out only for a fault: a chain
// of fields, indices and container entries from the document down, each link
// on the stack of the call writing it.
struct Trail {
  const Trail* up = nullptr;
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
Trail At(const Trail& up, const char* field) { return Trail{&up, field}; }
Trail At(const Trail& up, size_t index) { return Trail{&up, nullptr, static_cast<long>(index)}; }
Trail EntryOf(const Trail& up, LONG id) { return Trail{&up, nullptr, -1, id}; }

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
json ParseHookText(const std::string& text, const Trail& place, const char* who) {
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
    const Trail root;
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
          const Trail objects = At(root, "objects");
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
  bool Common(const BaseList2D* node, Members& m, const Trail& place, const std::function<bool()>& between) {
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

  void Object(const BaseObject* op, Members& m, const Trail& place) {
    const bool more = Common(op, m, place, [&] {
      // The angles and scale as set: a matrix alone loses a heading's
      // winding and a mirroring scale.
      return m.Unit("matrix", MatrixToJson(op->GetMl())) && m.Unit("rotation", VectorToJson(op->GetRelRot())) &&
             m.Unit("scale", VectorToJson(op->GetRelScale())) && m.Unit("editor_mode", op->GetEditorMode()) &&
             m.Unit("render_mode", op->GetRenderMode()) && m.Unit("deform_mode", static_cast<bool>(op->GetDeformMode()));
    });
    if (!more) return;
    const Trail tags = At(place, "tags");
    if (!m.Stream("tags", false, [&](Members& list) {
          size_t t = 0;
          for (const BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext(), ++t)
            if (!list.Stream(nullptr, true, [&, t](Members& tm) { Common(tag, tm, At(tags, t), [] { return true; }); }))
              return;
        }))
      return;
    const Trail children = At(place, "children");
    m.Stream("children", false, [&](Members& list) {
      size_t c = 0;
      for (const BaseObject* child = op->GetDown(); child; child = child->GetNext(), ++c)
        if (!list.Stream(nullptr, true, [&, c](Members& o) { Object(child, o, At(children, c)); })) return;
    });
  }

  void Tracks(const BaseList2D* node, Members& list, const Trail& place) {
    size_t i = 0;
    for (const CTrack* track : node->Tracks()) {
      const Trail tplace = At(place, i++);
      const bool more = list.Stream(nullptr, true, [&](Members& t) {
        json id = json::array();
        const DescID& did = track->GetDescriptionID();
        for (LONG l = 0; l < did.GetDepth(); ++l) id.push_back(json::array({did[l].id, did[l].dtype, did[l].creator}));
        if (!t.Unit("id", id)) return;
        const Trail keys = At(tplace, "keys");
        t.Stream("keys", false, [&](Members& k) {
          size_t n = 0;
          for (const CKey& key : track->GetCurve()->Keys()) {
            // Each number of a key is written out once; a key of a real
            // value (nearly all of a bake's) is made no value of its own.
            const Trail data = At(At(keys, n++), "data");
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

  json Container(const BaseContainer& bc, const Trail& place, int depth = 0) {
    json out = json::object();
    for (const auto& [id, value] : bc.Entries()) out[std::to_string(id)] = Value(value, EntryOf(place, id), depth);
    return out;
  }

  json Value(const GeData& d, const Trail& place, int depth) {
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

// ---------------------------------------------------------------- entry points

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

}  // namespace scenefile
