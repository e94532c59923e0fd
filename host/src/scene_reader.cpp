// Scene files: the reader (the layout is described in scene_writer.cpp). The
// file is parsed as it is read, in large blocks; each top-level object is
// built as soon as the parser has read it whole, and the values of every node
// (container, tracks, node data) go in once the whole tree stands, so that a
// link may name any node. A fault stops the load with its place named.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host_animation.h"
#include "host_description.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_plugin.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "scene_values.h"

namespace scenefile {
namespace {
using namespace values;

// Scene files larger than this are refused rather than read into memory.
constexpr size_t kLargestScene = static_cast<size_t>(sizeof(size_t) > 4 ? 4ULL << 30 : 512ULL << 20);
// The frame rates a document takes, as the editor's document settings do: a
// higher one makes every second of a scene a flood of frames.
constexpr LONG kFastestFps = 1000;

class Reader {
 public:
  explicit Reader(BaseDocument* doc) : doc_(doc) {}

  // The keys of a track as the parser reads them: each in its final form as
  // soon as the parser has read it, but for a key whose data may name a node
  // (a link, a container) or that holds a fault, which waits as read for the
  // whole tree, so that its fault comes in its turn.
  struct KeyList {
    std::vector<CKey> keys;
    std::vector<std::pair<size_t, rjson>> waiting;  // by position in keys, in order
  };

  // A top-level object as soon as the parser has read it whole: its nodes
  // are made and what the values need is kept, the rest of its text
  // dropped. The first fault stops the building and is kept for Document.
  void AddObject(rjson& j) {
    if (failure_) return;
    try {
      pred_ = BuildObject(j, nullptr, pred_, Index("objects", objects_), 0);
      ++objects_;
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  // A second "objects" in the file replaces the first, as it does in the
  // parsed tree.
  void RestartObjects() {
    while (BaseObject* op = doc_->GetFirstObject()) BaseObject::Free(op);
    pending_.clear();
    failure_ = nullptr;
    pred_ = nullptr;
    objects_ = 0;
  }

  void Document(const rjson& root) {
    RequireObject(root, "");
    const rjson& format = Require(root, "format", "");
    if (!format.is_string() || format.get<std::string>() != kFormat)
      Fail("format", std::string("not a scene file (expected \"") + kFormat + "\")");
    const LONG version = JsonToLong(Require(root, "version", ""), "version");
    if (version < 1 || version > kVersion)
      Fail("version", "version " + std::to_string(version) + " is not supported (this host reads up to " +
                          std::to_string(kVersion) + ")");
    if (root.contains("name")) doc_->SetName(JsonToText(root["name"], "name"));
    const LONG fps = JsonToLong(Require(root, "fps", ""), "fps");
    if (fps <= 0) Fail("fps", "expected a positive frame rate");
    if (fps > kFastestFps) Fail("fps", "expected a frame rate of at most " + std::to_string(kFastestFps));
    doc_->SetFps(fps);
    doc_->SetTime(PlayedTime(Require(root, "time", ""), "time"));
    doc_->SetMinTime(PlayedTime(Require(root, "min_time", ""), "min_time"));
    doc_->SetMaxTime(PlayedTime(Require(root, "max_time", ""), "max_time"));
    doc_->SetLoopMinTime(PlayedTime(Require(root, "loop_min_time", ""), "loop_min_time"));
    doc_->SetLoopMaxTime(PlayedTime(Require(root, "loop_max_time", ""), "loop_max_time"));

    // First the whole tree, so that links anywhere can be resolved (the
    // parser hands over the objects as they are read; a fault among them
    // counts only now, after the document's own fields) ...
    rjson& objects = const_cast<rjson&>(RequireArray(Require(root, "objects", ""), "objects"));
    if (failure_) std::rethrow_exception(failure_);
    for (rjson& j : objects) AddObject(j);
    if (failure_) std::rethrow_exception(failure_);

    // ... then the values.
    Values(doc_, root, "", true);
    for (Pending& p : pending_) {
      const rjson values = rjson::from_cbor(held_[p.values]);
      held_[p.values] = {};  // what is left of the file shrinks as the nodes fill
      Values(p.node, values, p.place, false);
    }
    if (root.contains("active_object")) {
      BaseList2D* n = ResolveLink(root["active_object"], "active_object");
      auto* op = dynamic_cast<BaseObject*>(n);
      if (n && !op) Fail("active_object", "the link names a tag, not an object");
      doc_->SetActiveObject(op);
    }
    if (root.contains("active_tag")) {
      BaseList2D* n = ResolveLink(root["active_tag"], "active_tag");
      auto* tag = dynamic_cast<BaseTag*>(n);
      if (n && !tag) Fail("active_tag", "the link names an object, not a tag");
      doc_->SetActiveTag(tag);
    }
  }

 private:
  struct Pending {
    BaseList2D* node;
    std::string place;
    size_t values;  // in held_
  };

  // What a node's values are read from once the whole tree stands (its
  // container, tracks and data), taken from its text as the parser closes it
  // and packed: a large scene waits in a fraction of what its tree would
  // take. Its keys are made as they are read (KeyList).
  static std::vector<std::uint8_t> PackValues(rjson& from) {
    static constexpr const char* kValueKeys[] = {"container", "container_id", "tracks", "data"};
    rjson values = rjson::object();
    for (const char* key : kValueKeys) {
      auto it = from.find(key);
      if (it != from.end()) {
        values[key] = std::move(*it);
        from.erase(it);
      }
    }
    return rjson::to_cbor(values);
  }
  // The number of the values held for the node j in held_, packed now if
  // the parser held none.
  size_t HeldValues(rjson& j) {
    if (auto it = j.find("container"); it != j.end() && it->is_binary()) return HeldNumber(*it);
    held_.push_back(PackValues(j));
    return held_.size() - 1;
  }
  // A node as the parser keeps it below the top: packed, or whole.
  static rjson& Unpacked(rjson& j, rjson& scratch) {
    if (!j.is_binary()) return j;
    scratch = rjson::from_cbor(j.get_binary());
    return scratch;
  }

  // What the parser leaves in a node's tree in place of what it took out: a
  // number into key_lists_ or held_, as bytes, which no text can give.
  static rjson Handle(size_t n) {
    std::vector<std::uint8_t> bytes(sizeof n);
    std::memcpy(bytes.data(), &n, sizeof n);
    return rjson::binary(std::move(bytes));
  }
  static size_t HeldNumber(const rjson& handle) {
    size_t n = 0;
    std::memcpy(&n, handle.get_binary().data(), sizeof n);
    return n;
  }

  // A key read while the parser goes on: false when it must wait for the
  // whole tree or holds a fault, which its read then throws in its turn.
  bool KeyNow(const rjson& kj, CKey* key) {
    if (!kj.is_object()) return false;
    if (auto data = kj.find("data"); data != kj.end()) {
      if (!data->is_object()) return false;
      auto type = data->find("type");
      if (type == data->end() || !type->is_string()) return false;
      const std::string& name = type->get_ref<const std::string&>();
      if (name == "link" || name == "container") return false;
    }
    try {
      *key = ReadKey(kj);
      return true;
    } catch (...) {
      return false;
    }
  }

  CKey ReadKey(const rjson& kj) {
    RequireObject(kj, "");
    CKey key;
    key.SetTime(PlayedTime(Require(kj, "time", ""), "time"));
    // Value first: setting the data afterwards keeps a key without data
    // free of any.
    key.SetValue(JsonToReal(Require(kj, "value", ""), "value"));
    key.SetGeData(kj.contains("data") ? Value(kj["data"], "data", 0) : GeData());
    return key;
  }

  static String TypeLabel(LONG type) {
    String name = hostregistry::TypeName(type);
    return String(std::to_string(type)) + (name.empty() ? String() : String(" (" + name + ")"));
  }

  static bool KnownType(LONG type) { return hostregistry::IsNative(type) || FindPlugin(type, PLUGINTYPE_ANY); }

  BaseObject* BuildObject(rjson& j, BaseObject* parent, BaseObject* pred, const std::string& place, int depth) {
    if (depth > kMaxDepth) Fail(place, "objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
    RequireObject(j, place);
    const rjson& type_j = Require(j, "type", place);
    const LONG type = Under([&] { return Field(place, "type"); }, [&] { return JsonToLong(type_j, ""); });
    BaseObject* op = BaseObject::Alloc(type);
    if (!op) {
      if (!KnownType(type)) Fail(Field(place, "type"), "unknown object type " + std::to_string(type));
      if (hostregistry::IsNative(type) || !FindPlugin(type, PLUGINTYPE_OBJECT))
        Fail(Field(place, "type"), "type " + TypeLabel(type) + " is not an object type");
      Fail(Field(place, "type"), "could not create an object of type " + TypeLabel(type));
    }
    // In the document at once, so that an error further on frees it too.
    doc_->InsertObject(op, parent, pred);
    // The file holds the whole tree: whatever the node's Init made is
    // replaced by what the file lists.
    while (BaseTag* t = op->GetFirstTag()) BaseTag::Free(t);
    while (BaseObject* c = op->GetDown()) BaseObject::Free(c);

    const rjson& name_j = Require(j, "name", place);
    op->SetName(Under([&] { return Field(place, "name"); }, [&] { return JsonToText(name_j, ""); }));
    const rjson& matrix_j = Require(j, "matrix", place);
    op->SetMl(Placed(Under([&] { return Field(place, "matrix"); }, [&] { return JsonToMatrix(matrix_j, ""); }),
                     Field(place, "matrix")));
    if (j.contains("rotation") && j.contains("scale"))
      // The scale is the axes' lengths as written: finite, as the matrix's
      // axes are, or it would be saved so again.
      op->RestorePSR(op->GetMl(), Placed(JsonToVector(j["rotation"], Field(place, "rotation")), Field(place, "rotation")),
                     Placed(JsonToVector(j["scale"], Field(place, "scale")), Field(place, "scale")));
    if (j.contains("editor_mode")) op->SetEditorMode(Mode(j["editor_mode"], Field(place, "editor_mode")));
    if (j.contains("render_mode")) op->SetRenderMode(Mode(j["render_mode"], Field(place, "render_mode")));
    if (j.contains("deform_mode")) {
      if (!j["deform_mode"].is_boolean()) Fail(Field(place, "deform_mode"), "expected true or false");
      op->SetDeformMode(j["deform_mode"].get<bool>());
    }
    pending_.push_back({op, place, HeldValues(j)});

    if (j.contains("tags")) {
      const std::string tplace = Field(place, "tags");
      rjson& tags = RequireArray(j["tags"], tplace);
      BaseTag* tpred = nullptr;
      for (size_t i = 0; i < tags.size(); ++i) {
        rjson scratch;
        tpred = BuildTag(Unpacked(tags[i], scratch), op, tpred, Index(tplace, i));
      }
    }
    if (j.contains("children")) {
      const std::string cplace = Field(place, "children");
      rjson& children = RequireArray(j["children"], cplace);
      BaseObject* cpred = nullptr;
      for (size_t i = 0; i < children.size(); ++i) {
        rjson scratch;
        cpred = BuildObject(Unpacked(children[i], scratch), op, cpred, Index(cplace, i), depth + 1);
        children[i] = rjson();  // built: its text goes
      }
    }
    return op;
  }

  BaseTag* BuildTag(rjson& j, BaseObject* op, BaseTag* pred, const std::string& place) {
    RequireObject(j, place);
    const LONG type = JsonToLong(Require(j, "type", place), Field(place, "type"));
    BaseTag* tag = BaseTag::Alloc(type);
    if (!tag) {
      if (!KnownType(type)) Fail(Field(place, "type"), "unknown tag type " + std::to_string(type));
      if (hostregistry::IsNative(type) || !FindPlugin(type, PLUGINTYPE_TAG))
        Fail(Field(place, "type"), "type " + TypeLabel(type) + " is not a tag type");
      Fail(Field(place, "type"), "could not create a tag of type " + TypeLabel(type));
    }
    op->InsertTag(tag, pred);
    tag->SetName(JsonToText(Require(j, "name", place), Field(place, "name")));
    pending_.push_back({tag, place, HeldValues(j)});
    return tag;
  }

  static LONG Mode(const rjson& j, const std::string& place) {
    const LONG m = j.is_number_integer() ? JsonToLong(j, place) : -1;
    if (m != MODE_ON && m != MODE_OFF && m != MODE_UNDEF) Fail(place, "expected a mode: 0 (on), 1 (off) or 2 (undefined)");
    return m;
  }

  // Container, tracks and the node's own data, once every node exists.
  void Values(BaseList2D* node, const rjson& j, const std::string& place, bool is_doc) {
    const std::string cplace = Field(place, "container");
    BaseContainer bc;
    if (!is_doc || j.contains("container")) Container(Require(j, "container", place), cplace, 0, bc);
    bc.SetId(j.contains("container_id") ? JsonToLong(j["container_id"], Field(place, "container_id")) : 0);
    // One description serves the container and the keys: building it is a
    // good part of a node's load.
    Description desc;
    Gate gate;
    // Values the description shows only once the others are in (a route's
    // rows, a car's gears): passed when the node holds the file's values.
    std::vector<LONG> undescribed;
    if (!is_doc && node->GetNodeData() && hostdesc::GetNodeDescription(node, &desc)) {
      gate = Gate(desc, node);
      for (const auto& entry : bc.Entries()) {
        const LONG id = entry.first;
        if (!gate.Knows(id)) undescribed.push_back(id);
        gate.Pass(id, gate.Type(id, false), bc.GetDataPointer(id), [&] { return Entry(cplace, id); }, notes_);
      }
    }
    // The keys are read while the node still holds its Init values, whose
    // types stand for the parameters the description does not show.
    if (j.contains("tracks")) Tracks(node, j["tracks"], Field(place, "tracks"), gate);
    // The file's values win; what it does not mention keeps its Init value.
    node->SetData(bc, true);
    node->GetDataInstance()->SetId(bc.GetId());
    Description grown;
    if (!undescribed.empty() && hostdesc::GetNodeDescription(node, &grown)) {
      const Gate more(grown, node);
      BaseContainer& data = *node->GetDataInstance();
      for (const LONG id : undescribed)
        if (more.Knows(id))
          more.Pass(id, more.Type(id, false), data.GetDataPointer(id), [&] { return Entry(cplace, id); }, notes_);
    }

    const auto io = NodeIOs().find(node->GetType());
    if (!is_doc && j.contains("data")) {
      const std::string dplace = Field(place, "data");
      if (io == NodeIOs().end() || !io->second.reader)
        Fail(dplace, "no reader for the data of type " + TypeLabel(node->GetType()));
      String error;
      if (!io->second.reader(node, j["data"].dump(), &error))
        Fail(dplace, error.empty() ? std::string("the node data does not fit its type") : std::string(error));
    }
  }

  // What a node's description says of its parameters, for the one gate
  // every value passes (hostdesc::GateValue): a value of another type than
  // the parameter's (a plug-in would read it as zero) or a NaN is refused,
  // a number beyond the limits is held at them with a note, as the
  // attribute manager holds what is typed in.
  class Gate {
   public:
    Gate() = default;
    Gate(const Description& desc, BaseList2D* node) : init_(node->GetDataInstance()), on_(true) {
      for (const DescEntry& e : desc.Entries())
        if (e.id.GetDepth() == 1 && hostdesc::ValueWord(e.dtype)) typed_[e.id[0].id] = &e;
      object_ = hostdesc::ShownName(node);
    }
    bool On() const { return on_; }
    bool Knows(LONG id) const { return typed_.count(id) != 0; }
    // The parameter's type: the description's, else (for keys) that of the
    // value the node's Init gave it, else unknown.
    LONG Type(LONG id, bool keyed = true) const {
      auto it = typed_.find(id);
      return it != typed_.end() ? it->second->dtype : keyed && init_ ? init_->GetType(id) : DA_NIL;
    }
    // limited false: the value stands for a part of the parameter the
    // description gives no limits for.
    template <class PlaceText>
    void Pass(LONG id, LONG dtype, GeData* value, const PlaceText& where, std::vector<std::string>& notes,
              bool limited = true) const {
      if (!on_) return;
      auto it = limited ? typed_.find(id) : typed_.end();
      String note;
      const LONG verdict =
          hostdesc::GateValue(id, dtype, it != typed_.end() ? &it->second->settings : nullptr, object_, value, &note);
      if (verdict == hostdesc::GATE_REFUSED) Fail(where(), std::string(note));
      if (verdict == hostdesc::GATE_HELD) notes.push_back(where() + ": " + std::string(note));
    }

   private:
    std::unordered_map<LONG, const DescEntry*> typed_;
    const BaseContainer* init_ = nullptr;
    String object_;
    bool on_ = false;
  };

  void Tracks(BaseList2D* node, const rjson& j, const std::string& place, const Gate& gate) {
    RequireArray(j, place);
    std::vector<CTrack*> tracks;
    try {
      for (size_t i = 0; i < j.size(); ++i) {
        const std::string tplace = Index(place, i);
        const rjson& tj = j[i];
        RequireObject(tj, tplace);
        const std::string iplace = Field(tplace, "id");
        const rjson& idj = RequireArray(Require(tj, "id", tplace), iplace);
        if (idj.empty() || idj.size() > 3) Fail(iplace, "expected 1 to 3 levels");
        DescID id;
        for (size_t l = 0; l < idj.size(); ++l) {
          const std::string lplace = Index(iplace, l);
          const rjson& lj = idj[l];
          if (!lj.is_array() || lj.size() != 3) Fail(lplace, "expected [id, data type, creator]");
          id.PushId(DescLevel(CurrentTypeId(JsonToLong(lj[0], lplace)), CurrentTypeId(JsonToLong(lj[1], lplace)),
                              JsonToLong(lj[2], lplace)));
        }
        for (const CTrack* t : tracks)
          if (t->GetDescriptionID() == id) Fail(iplace, "a second track for the same parameter");
        tracks.push_back(new CTrack(node, id));
        const std::string kplace = Field(tplace, "keys");
        const rjson& keys = Require(tj, "keys", tplace);
        KeyList read;
        if (keys.is_binary()) {
          read = std::move(key_lists_[HeldNumber(keys)]);
        } else {
          // Keys the parser did not take are all read here.
          for (const rjson& kj : RequireArray(keys, kplace)) {
            read.waiting.emplace_back(read.keys.size(), kj);
            read.keys.emplace_back();
          }
        }
        std::vector<CKey>& list = tracks.back()->GetCurve()->Keys();
        size_t w = 0;
        for (size_t k = 0; k < read.keys.size(); ++k) {
          if (w < read.waiting.size() && read.waiting[w].first == k) {
            // A key's place is spelled out only for a fault.
            Under([&] { return Index(kplace, k); }, [&] { read.keys[k] = ReadKey(read.waiting[w].second); });
            read.waiting[w++].second = rjson();
          }
          // Curves rely on their keys being in time order, one per time.
          if (k > 0 && !(read.keys[k - 1].GetTime() < read.keys[k].GetTime()))
            Fail(Field(Index(kplace, k), "time"), "not after the time of the key before");
        }
        list = std::move(read.keys);
        // Keys are held like the parameter they drive, a vector's component
        // at the vector's limits. A track of a parameter of unknown type that
        // holds numbers holds nothing else; a deeper one takes finite
        // numbers only.
        const bool component = id.GetDepth() == 2 && gate.Type(id[0].id) == DA_VECTOR;
        if (gate.On()) {
          std::vector<CKey>& list = tracks.back()->GetCurve()->Keys();
          const bool limited = id.GetDepth() == 1 || component;
          LONG dtype = component ? DA_REAL : limited ? gate.Type(id[0].id) : DA_NIL;
          if (!hostdesc::ValueWord(dtype))
            for (const CKey& k : list)
              if (hostdesc::Fits(DA_REAL, k.GetGeData().GetType())) dtype = DA_REAL;
          for (size_t k = 0; k < list.size(); ++k) {
            const bool data = !list[k].GetGeData().IsNil();
            // A key without data gives its parameter the curve's number.
            if (!data && hostdesc::ValueWord(dtype) && !hostdesc::Fits(dtype, DA_REAL)) continue;
            GeData v = data ? list[k].GetGeData() : GeData(list[k].GetValue());
            const GeData given = v;
            const auto where = [&] { return Field(Index(kplace, k), data ? "data" : "value"); };
            gate.Pass(id[0].id, dtype, &v, where, notes_, limited);
            if (!data && v.GetReal() != given.GetReal()) list[k].SetValue(v.GetReal());
            if (data && v != given) list[k].SetGeData(v);
          }
        }
      }
    } catch (...) {
      for (CTrack* t : tracks) delete t;
      throw;
    }
    // The file's tracks replace any the node's Init made.
    for (CTrack* t : node->Tracks()) delete t;
    node->Tracks() = std::move(tracks);
    if (BaseDocument* doc = node->GetDocument()) doc->StructureChanged();
  }

  // Filled in place: nested containers are moved, never copied.
  void Container(const rjson& j, const std::string& place, int depth, BaseContainer& bc) {
    if (depth > kMaxDepth) Fail(place, "containers nested deeper than " + std::to_string(kMaxDepth) + " levels");
    RequireObject(j, place);
    for (const auto& item : j.items()) {
      const std::string& key = item.key();
      const rjson& value = item.value();
      LONG id = 0;
      Bool ok = false;
      id = String(key).ToLong(&ok);
      // Only the canonical spelling, so that two keys cannot name one id.
      if (!ok || std::to_string(id) != key) Fail(place, "\"" + key + "\" is not a decimal container id");
      GeData v = Under([&] { return Entry(place, id); }, [&] { return Value(value, std::string(), depth); });
      bc.SetData(id, GeData());
      *bc.GetDataPointer(id) = std::move(v);
    }
  }

  GeData Value(const rjson& j, const std::string& place, int depth) {
    if (!j.is_object()) Fail(place, "expected a typed value {\"type\": ..., \"value\": ...}");
    const rjson& tj = Require(j, "type", place);
    if (!tj.is_string()) Fail(place, "expected a value type name");
    const std::string& type = tj.get_ref<const std::string&>();
    if (type == "nil") return GeData();
    const rjson& v = Require(j, "value", place);
    if (type == "long") return GeData(static_cast<int>(JsonToLong(v, place)));
    if (type == "llong") return GeData(JsonToLLong(v, place));
    if (type == "real") return GeData(JsonToReal(v, place));
    if (type == "time") return GeData(JsonToTime(v, place));
    if (type == "vector") return GeData(JsonToVector(v, place));
    if (type == "matrix") return GeData(JsonToMatrix(v, place));
    if (type == "string") return GeData(JsonToText(v, place));
    if (type == "filename") return GeData(Filename(JsonToText(v, place)));
    if (type == "link") return GeData(ResolveLink(v, place));
    if (type == "container") {
      GeData d{BaseContainer(j.contains("id") ? JsonToLong(j["id"], Field(place, "id")) : 0)};
      Container(v, place, depth + 1, *d.GetContainer());
      return d;
    }
    if (type == "custom") {
      const LONG id = CurrentTypeId(JsonToLong(Require(j, "id", place), Field(place, "id")));
      auto io = CustomIOs().find(id);
      if (io == CustomIOs().end() || !io->second.from_json) Fail(place, "unknown custom data type " + std::to_string(id));
      String error;
      std::unique_ptr<CustomDataType> value = io->second.from_json(v.dump(), &error);
      if (!value)
        Fail(place, error.empty() ? "not a value of custom data type " + std::to_string(id) : std::string(error));
      if (value->GetTypeId() != id)
        Fail(place, "the reader of custom data type " + std::to_string(id) + " made a value of type " +
                        std::to_string(value->GetTypeId()));
      return GeData(*value);
    }
    Fail(place, "unknown value type \"" + type + "\"");
  }

  // Null for a null link; an error for a path that leads nowhere.
  BaseList2D* ResolveLink(const rjson& j, const std::string& place) {
    if (j.is_null()) return nullptr;
    if (!j.is_object() || !j.contains("object") || !j["object"].is_array() || j["object"].empty())
      Fail(place, "expected a link {\"object\": [index, ...]} (and \"tag\": index) or null");
    if (!indexed_) IndexTree();
    BaseObject* op = nullptr;
    for (const rjson& ij : j["object"]) {
      const LONG i = JsonToLong(ij, place);
      const std::vector<std::uint64_t>& list = children_[op];
      op = i >= 0 && static_cast<size_t>(i) < list.size() ? Live<BaseObject>(list[static_cast<size_t>(i)]) : nullptr;
      if (!op) Fail(place, "link to nothing: no object at " + j["object"].dump());
    }
    if (!j.contains("tag")) return op;
    const LONG t = JsonToLong(j["tag"], Field(place, "tag"));
    const std::vector<std::uint64_t>& tags = tags_[op];
    BaseTag* tag = t >= 0 && static_cast<size_t>(t) < tags.size() ? Live<BaseTag>(tags[static_cast<size_t>(t)]) : nullptr;
    if (!tag) Fail(place, "link to nothing: the object at " + j["object"].dump() + " has no tag " + std::to_string(t));
    return tag;
  }

  // A node of the index, unless a reader has freed it since.
  template <class T>
  T* Live(std::uint64_t serial) const {
    BaseList2D* node = BaseList2D::FromSerial(serial);
    return node && node->GetDocument() == doc_ ? dynamic_cast<T*>(node) : nullptr;
  }

  // The children and tags of every object by position (the top level under
  // null), once the tree is built: a link then costs its path's length, not
  // a walk along every sibling before it.
  void IndexTree() {
    indexed_ = true;
    std::vector<BaseObject*> stack;
    for (BaseObject* op = doc_->GetFirstObject(); op; op = op->GetNext()) {
      children_[nullptr].push_back(op->GetSerial());
      stack.push_back(op);
    }
    while (!stack.empty()) {
      BaseObject* op = stack.back();
      stack.pop_back();
      std::vector<std::uint64_t>& tags = tags_[op];
      for (BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext()) tags.push_back(tag->GetSerial());
      std::vector<std::uint64_t>& children = children_[op];
      for (BaseObject* child = op->GetDown(); child; child = child->GetNext()) {
        children.push_back(child->GetSerial());
        stack.push_back(child);
      }
    }
  }

  BaseDocument* doc_;
  std::vector<Pending> pending_;
  std::vector<KeyList> key_lists_;
  // Node values the parser has packed (HoldNode), each until its node takes
  // it.
  std::vector<std::vector<std::uint8_t>> held_;
  BaseObject* pred_ = nullptr;
  size_t objects_ = 0;
  std::exception_ptr failure_;

 public:
  // A list for the keys the parser is about to read; its number stands in the
  // file's tree for them once they are all read (Handle).
  size_t OpenKeys() {
    key_lists_.emplace_back();
    return key_lists_.size() - 1;
  }
  // The entries read so far of a track's list of keys, taken out of it.
  void TakeKeys(rjson& entries, size_t list) {
    KeyList& into = key_lists_[list];
    auto& read = entries.get_ref<rjson::array_t&>();
    for (rjson& kj : read) {
      CKey key;
      if (!KeyNow(kj, &key)) into.waiting.emplace_back(into.keys.size(), std::move(kj));
      into.keys.push_back(std::move(key));
    }
    read.clear();
  }
  rjson CloseKeys(rjson& entries, size_t list) {
    TakeKeys(entries, list);
    key_lists_[list].keys.shrink_to_fit();
    return Handle(list);
  }
  // The values of an object or tag of the tree, taken out of it as the
  // parser closes it.
  void HoldNode(rjson& j) {
    // A node without a container is left for its fault.
    if (!j.is_object() || !j.contains("container")) return;
    held_.push_back(PackValues(j));
    j["container"] = Handle(held_.size() - 1);
  }

  // Values held at their limits, each with its place.
  std::vector<std::string> notes_;

  bool indexed_ = false;
  std::unordered_map<const BaseObject*, std::vector<std::uint64_t>> children_;
  std::unordered_map<const BaseObject*, std::vector<std::uint64_t>> tags_;
};

// The parser's events made into a tree, as the JSON library's own builder
// makes it (a key given twice keeps the later value), with the list or
// object being filled at hand.
class DomBuilder {
 public:
  explicit DomBuilder(rjson& root) : root_(root) {}
  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(rjson::number_integer_t v) { return Put(v); }
  bool number_unsigned(rjson::number_unsigned_t v) { return Put(v); }
  bool number_float(rjson::number_float_t v, const rjson::string_t&) { return Put(v); }
  bool string(rjson::string_t& v) { return Put(std::move(v)); }
  bool binary(rjson::binary_t& v) { return Put(rjson::binary(std::move(v))); }
  bool start_object(std::size_t) {
    open_.push_back(Insert(rjson::value_t::object));
    return true;
  }
  bool key(rjson::string_t& k) {
    member_ = &(*open_.back())[k];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(Insert(rjson::value_t::array));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    errored_ = true;
    return false;
  }
  bool is_errored() const { return errored_; }

 protected:
  // The list or object being filled, or null at the top.
  rjson* Filling() const { return open_.empty() ? nullptr : open_.back(); }

 private:
  template <class Value>
  bool Put(Value&& v) {
    Insert(std::forward<Value>(v));
    return true;
  }
  template <class Value>
  // The value in the list or object being filled, or as the root.
  rjson* Insert(Value&& v) {
    if (open_.empty()) {
      root_ = rjson(std::forward<Value>(v));
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& list = open_.back()->get_ref<rjson::array_t&>();
      list.emplace_back(std::forward<Value>(v));
      return &list.back();
    }
    *member_ = rjson(std::forward<Value>(v));
    return member_;
  }

  rjson& root_;
  std::vector<rjson*> open_;
  rjson* member_ = nullptr;
  bool errored_ = false;
};

// The parser's own tree builder, with one depth limit for every nested value
// (the tree is walked recursively later on) and the place of a number that
// does not fit a double. Each entry of the document's "objects" goes to the
// reader as soon as it is read whole, and leaves the tree: a large scene is
// never held as text, tree and nodes at once.
class LimitedDomParser : public DomBuilder {
 public:
  // text gives the whole text, asked for only to tell where a fault lies.
  LimitedDomParser(rjson& root, std::function<const std::string&()> text, Reader* reader)
      : DomBuilder(root), root_(root), text_(std::move(text)), reader_(reader) {}

  bool key(rjson::string_t& val) {
    if (depth_ == 1) objects_key_ = val == "objects";
    key_ = val == "keys"       ? Frame::kKeys
           : val == "tracks"   ? Frame::kTracks
           : val == "children" ? Frame::kChildren
           : val == "tags"     ? Frame::kTags
           : val == "objects"  ? Frame::kObjects
                               : Frame::kOther;
    return DomBuilder::key(val);
  }
  bool start_object(std::size_t len) {
    Open(false);
    return Enter() && DomBuilder::start_object(len);
  }
  bool start_array(std::size_t len) {
    Open(true);
    if (!Enter() || !DomBuilder::start_array(len)) return false;
    if (reader_ && KeysOfTrack(frames_.back())) keys_ = reader_->OpenKeys();
    if (reader_ && depth_ == 2 && objects_key_) {
      if (streamed_) reader_->RestartObjects();
      streamed_ = true;
      objects_ = &root_["objects"];
    }
    return true;
  }
  bool end_object() {
    --depth_;
    const bool packed = Packed(), node = NodeEntry();
    frames_.pop_back();
    const bool key = reader_ && !frames_.empty() && KeysOfTrack(frames_.back());
    const bool ok = DomBuilder::end_object();
    rjson* list = Filling();
    // A track's key (nearly all of a baked scene) is made a key as soon as
    // it is read, and a node's values are packed once, as it closes; what is
    // left of a node below the top is kept packed until it is built: as a
    // tree a scene takes several times its text.
    if (ok && key && list && list->is_array()) reader_->TakeKeys(*list, keys_);
    if (ok && node && reader_ && list && list->is_array() && !list->empty()) reader_->HoldNode(list->back());
    if (ok && packed && list && list->is_array() && !list->empty()) {
      rjson& entry = list->back();
      entry = rjson::binary(rjson::to_cbor(entry));
    }
    if (objects_ && depth_ == 2) HandOver();
    return ok;
  }
  bool end_array() {
    --depth_;
    if (rjson* list = Filling(); reader_ && KeysOfTrack(frames_.back()) && list) *list = reader_->CloseKeys(*list, keys_);
    frames_.pop_back();
    const bool ok = DomBuilder::end_array();
    if (objects_ && depth_ <= 2) HandOver();
    if (depth_ < 2) objects_ = nullptr;
    return ok;
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    if (why_.empty()) {
      if (ex.id == 406) {
        why_ = Where(position - std::min(position, token.size())) + ": the number " + token + " is outside the range of a double";
      } else {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ...":
        // the place spelled as every other fault of the file spells it.
        const std::string what = ex.what();
        const size_t line = what.find("line "), colon = what.find(": ", line);
        why_ = line == std::string::npos || colon == std::string::npos
                   ? "not valid JSON: " + what
                   : what.substr(line, colon - line) + ": not valid JSON: " + what.substr(colon + 2);
      }
    }
    return DomBuilder::parse_error(position, token, ex);
  }

  const std::string& Why() const { return why_; }

 private:
  bool Enter() {
    if (++depth_ <= kMaxNesting) return true;
    // The position is not at hand here: count the brackets up to the one
    // past the limit.
    why_ = Where(OpeningAt(kMaxNesting + 1)) + ": values nested deeper than " + std::to_string(kMaxNesting) +
           " levels";
    return false;
  }
  // What each open list or object is, as far as packing keys goes: the
  // list a member "keys" or "tracks" opened, or another.
  // For a list: the member that opened it and what its object is. For an
  // object: what it is (the document, an object or a tag of its tree, a
  // track, or another value).
  struct Frame {
    enum Kind : unsigned char { kOther, kKeys, kTracks, kChildren, kTags, kObjects } kind;
    enum Owner : unsigned char { kValue, kDocument, kNode, kTag, kTrack } owner;
    bool array;
  };
  void Open(bool array) {
    if (frames_.empty()) {
      frames_.push_back(Frame{Frame::kOther, Frame::kDocument, array});
      return;
    }
    const Frame& up = frames_.back();
    if (!up.array) {  // a member's value
      frames_.push_back(Frame{key_, up.owner, array});
      return;
    }
    // An entry of a list: what the list holds.
    Frame::Owner owner = Frame::kValue;
    if (!array) {
      if ((up.kind == Frame::kObjects && up.owner == Frame::kDocument) ||
          (up.kind == Frame::kChildren && up.owner == Frame::kNode))
        owner = Frame::kNode;
      else if (up.kind == Frame::kTags && up.owner == Frame::kNode)
        owner = Frame::kTag;
      else if (up.kind == Frame::kTracks && up.owner != Frame::kValue && up.owner != Frame::kTrack)
        owner = Frame::kTrack;
    }
    frames_.push_back(Frame{Frame::kOther, owner, array});
  }
  // The object closing now is kept packed: an object or tag of the tree
  // below the top (those at the top go to the reader whole, as they are
  // read).
  bool Packed() const {
    const size_t n = frames_.size();
    if (n < 2 || frames_[n - 1].array || !frames_[n - 2].array) return false;
    const Frame& entry = frames_[n - 1];
    const Frame& list = frames_[n - 2];
    if (entry.owner == Frame::kNode) return list.kind == Frame::kChildren;
    return entry.owner == Frame::kTag;
  }
  // The object closing now is an object or tag of the tree.
  bool NodeEntry() const {
    const size_t n = frames_.size();
    if (n < 2 || frames_[n - 1].array || !frames_[n - 2].array) return false;
    return frames_[n - 1].owner == Frame::kNode || frames_[n - 1].owner == Frame::kTag;
  }
  static bool KeysOfTrack(const Frame& f) { return f.array && f.kind == Frame::kKeys && f.owner == Frame::kTrack; }

  // Byte offset of the n-th unmatched opening bracket, outside strings.
  size_t OpeningAt(int n) const {
    const std::string& text_ = this->text_();
    int open = 0;
    bool in_string = false;
    for (size_t i = 0; i < text_.size(); ++i) {
      const char c = text_[i];
      if (in_string) {
        if (c == '\\') ++i;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++open == n) return i;
      } else if (c == '}' || c == ']') {
        --open;
      }
    }
    return text_.size();
  }
  // Line and column (from 1) of the byte at offset.
  std::string Where(size_t offset) const {
    const std::string& text_ = this->text_();
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  // The entries read so far (an entry that is not an object stays until the
  // next one ends), in order.
  void HandOver() {
    for (rjson& j : *objects_) reader_->AddObject(j);
    objects_->get_ref<rjson::array_t&>().clear();
  }

  rjson& root_;
  std::function<const std::string&()> text_;
  Reader* reader_;
  int depth_ = 0;
  std::vector<Frame> frames_;
  Frame::Kind key_ = Frame::kOther;  // the member whose value comes next
  std::string why_;
  bool objects_key_ = false;  // the value being read is the document's "objects"
  bool streamed_ = false;
  rjson* objects_ = nullptr;  // the document's "objects" while it is read
  size_t keys_ = 0;           // the reader's list for the keys being read
};

// input: the text, or the file it is read from as it is parsed; text gives
// the whole text for a fault's place.
template <class Input>
bool ParseJson(Input&& input, const std::function<const std::string&()>& text, rjson& root, std::string& why,
               Reader* reader) {
  LimitedDomParser sax(root, text, reader);
  bool ok = false;
  try {
    ok = rjson::sax_parse(std::forward<Input>(input), &sax) && !sax.is_errored();
  } catch (const rjson::exception& e) {
    why = std::string("not valid JSON: ") + e.what();
    root = nullptr;
    return false;
  }
  if (ok) return true;
  why = sax.Why().empty() ? std::string("not valid JSON") : sax.Why();
  root = nullptr;
  return false;
}

void CollectPreOrder(BaseObject* op, std::vector<std::uint64_t>& out) {
  out.push_back(op->GetSerial());
  for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext()) out.push_back(t->GetSerial());
  for (BaseObject* c = op->GetDown(); c; c = c->GetNext()) CollectPreOrder(c, out);
}

}  // namespace

// ---------------------------------------------------------------- entry points

namespace {
// A file read in large blocks for the parser, which takes one character at a
// time: a character is then a load and a compare, where the C library's
// character read is a call and a lock. ferror tells a read that broke off.
class BlockFile {
 public:
  explicit BlockFile(std::FILE* f) : f_(f), block_(kBlock) { Fill(); }

  class Iter {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    explicit Iter(BlockFile* file = nullptr) : file_(file) {}
    const char& operator*() const { return file_->block_[file_->at_]; }
    Iter& operator++() {
      if (++file_->at_ == file_->size_) file_->Fill();
      return *this;
    }
    // Only the end is compared with: an iterator is there once the file is.
    bool operator==(const Iter& o) const { return AtEnd() == o.AtEnd(); }
    bool operator!=(const Iter& o) const { return !(*this == o); }

   private:
    bool AtEnd() const { return !file_ || file_->at_ == file_->size_; }
    BlockFile* file_;
  };
  Iter begin() const { return Iter(const_cast<BlockFile*>(this)); }
  Iter end() const { return Iter(); }

 private:
  static constexpr size_t kBlock = 1 << 20;
  void Fill() {
    at_ = 0;
    size_ = std::fread(block_.data(), 1, block_.size(), f_);
  }
  std::FILE* f_;
  std::vector<char> block_;
  size_t at_ = 0, size_ = 0;
};

// path names the file in the notes of values held at their limits. input is
// the text or the open file; text gives the whole text for a fault's place.
// read_failed tells a read that broke off (a file's) from a text cut short.
template <class Input>
BaseDocument* LoadFrom(Input&& input, const std::function<const std::string&()>& text, const std::string& path,
                       String* error, const std::function<bool()>& read_failed = {}, bool* short_of_memory = nullptr) {
  BaseDocument* doc = BaseDocument::Alloc();
  Reader reader(doc);
  rjson root;
  std::string why;
  try {
    // The parser too may run short of memory on a large text.
    if (!ParseJson(std::forward<Input>(input), text, root, why, &reader)) {
      if (read_failed && read_failed()) why = std::strerror(errno ? errno : EIO);
      SetError(error, why);
      BaseDocument::Free(doc);
      return nullptr;
    }
    reader.Document(root);
  } catch (const FileError& e) {
    SetError(error, JoinPlace(e));
    BaseDocument::Free(doc);
    return nullptr;
  } catch (const std::bad_alloc&) {
    SetError(error, "not enough memory to read the scene");
    if (short_of_memory) *short_of_memory = true;
    BaseDocument::Free(doc);
    return nullptr;
  } catch (const std::exception& e) {
    SetError(error, std::string("cannot read the scene: ") + e.what());
    BaseDocument::Free(doc);
    return nullptr;
  }
  // Every node as it stood once loaded; a node that an earlier handler freed
  // is skipped, and nodes made by the handlers get no message.
  std::vector<std::uint64_t> nodes;
  for (BaseObject* op = doc->GetFirstObject(); op; op = op->GetNext()) CollectPreOrder(op, nodes);
  for (std::uint64_t serial : nodes) {
    BaseList2D* node = BaseList2D::FromSerial(serial);
    if (node && node->GetDocument() == doc) node->Message(MSG_MULTI_DOCUMENTIMPORTED, nullptr);
  }
  for (const std::string& note : reader.notes_) GePrint(String((path.empty() ? "" : path + ": ") + note));
  return doc;
}
}  // namespace

BaseDocument* LoadFromString(const std::string& text, String* error) {
  return LoadFrom(text, [&]() -> const std::string& { return text; }, std::string(), error);
}

BaseDocument* Load(const Filename& file, String* error) {
  const std::string path = file.GetString();
  const auto fail = [&](const std::string& why) {
    SetError(error, "cannot read scene file '" + path + "': " + why);
    return nullptr;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("it is a folder");
  // A device or a pipe could be read without end, or block.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    return fail("it is not a regular file");
  try {
    errno = 0;
    // Closed however the read ends, also when memory runs short.
    struct Close {
      void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f(std::fopen(path.c_str(), "rb"));
    if (!f) return fail(std::strerror(errno ? errno : EIO));
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > kLargestScene)
      return fail("it is larger than " + std::to_string(kLargestScene >> 20) + " MiB");
    // Parsed as it is read: the text is not held besides what is made of
    // it. Only a fault's place reads it whole, once more.
    std::string whole;
    bool read_whole = false;
    const auto text = [&]() -> const std::string& {
      if (!read_whole) {
        read_whole = true;
        std::ifstream again(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
      }
      return whole;
    };
    String inner;
    bool short_of_memory = false;
    BlockFile blocks(f.get());
    BaseDocument* doc =
        LoadFrom(blocks, text, path, &inner, [&] { return std::ferror(f.get()) != 0; }, &short_of_memory);
    if (short_of_memory) return fail("not enough memory to read it");
    if (!doc) SetError(error, path + ": " + std::string(inner));
    return doc;
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to read it");
  }
}

}  // namespace scenefile
