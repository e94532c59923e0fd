// Scene files: save/load round trips, the layout of the text, links, hooks,
// load messages, bad input and stops while writing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_animation.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_plugin.h"
#include "host_scenefile.h"
#include "property.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace scenefile_test {
// Allocations of this program of at least so many bytes fail while it is
// not 0, as on a machine short of memory.
std::atomic<std::size_t> g_fail_from{0};
}  // namespace scenefile_test

#if defined(__linux__)
// The others go on to the operator new the program would use without this
// one (the sanitizer's, when built with it), whose delete frees them.
void* operator new(std::size_t size) {
  using New = void* (*)(std::size_t);
  // Looked up once, on the first allocation, with RTLD_NEXT, so it resolves to the next definition
  // of operator new after this one; which symbol is asked for depends only on whether std::size_t
  // is 8 bytes wide.
  static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj"));
  // Read afresh on every call, so a test can switch failing on and off around just the calls it
  // wants to starve; 0 means no allocation fails.
  const std::size_t from = scenefile_test::g_fail_from.load();
  // Only requests at or above the limit throw. With the limit at 1 MiB, a 4 MiB text buffer throws
  // std::bad_alloc while the many small allocations of the test framework and the host still go
  // through.
  if (from != 0 && size >= from) throw std::bad_alloc();
  return next(size);
}
#endif

namespace {

// ---------------------------------------------------------------- helpers

struct DocPtr {
  // The document owned, or null after a failed load.
  BaseDocument* doc = nullptr;
  DocPtr() = default;
  explicit DocPtr(BaseDocument* d) : doc(d) {}
  // Copying is deleted and no move is declared, so a DocPtr can only be built in place, as the
  // prvalue Load returns is; two holders thus cannot free one document twice.
  DocPtr(const DocPtr&) = delete;
  DocPtr& operator=(const DocPtr&) = delete;
  // Frees the held document when the holder leaves scope, also when an ASSERT ends the test early.
  ~DocPtr() { BaseDocument::Free(doc); }
  BaseDocument* operator->() const { return doc; }
  BaseDocument* get() const { return doc; }
};

// Allocates a node, names it and inserts it under parent after pred. With pred null the object
// goes first: "made on import", inserted with both null, leads the top level after load. Siblings
// are therefore added each after the one before, to keep an order such as A, B, C.
BaseObject* Add(BaseDocument* doc, LONG type, const char* name, BaseObject* parent = nullptr,
                BaseObject* pred = nullptr) {
  BaseObject* op = BaseObject::Alloc(type);
  op->SetName(name);
  doc->InsertObject(op, parent, pred);
  return op;
}

// Makes a tag of the given type on op and names it; the fixture's p0 and p1, made in that order,
// load back in that order.
BaseTag* AddTag(BaseObject* op, LONG type, const char* name) {
  BaseTag* tag = op->MakeTag(type);
  tag->SetName(name);
  return tag;
}

// EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
// value; a failed save marks the test failed and hands back whatever text there is, often empty.
std::string Save(const BaseDocument* doc) {
  std::string text;
  String error;
  EXPECT_TRUE(scenefile::SaveToString(doc, &text, &error)) << error;
  return text;
}

// On failure the error text is recorded and a DocPtr holding null comes back; callers check it
// with ASSERT_NE before use.
DocPtr Load(const std::string& text) {
  String error;
  BaseDocument* doc = scenefile::LoadFromString(text, &error);
  EXPECT_NE(doc, nullptr) << error;
  return DocPtr(doc);
}

// For inputs that must fail: the result is freed in case the load succeeded after all, and the
// message is returned so the caller can look for the expected part in it.
std::string LoadError(const std::string& text) {
  String error;
  BaseDocument* doc = scenefile::LoadFromString(text, &error);
  EXPECT_EQ(doc, nullptr);
  BaseDocument::Free(doc);
  return error;
}

// Reals are compared by their bits, so -0.0 differs from 0.0 and a NaN equals itself; == gives
// neither.
std::uint64_t Bits(Real r) { return std::bit_cast<std::uint64_t>(r); }
// The bits of r as a function of another library returns it. On 32-bit x86
// a returned double passes through the x87 unit, which sets the quiet bit of
// a signalling NaN (the payload stays); the stored value is unchanged.
std::uint64_t ReturnedBits(Real r) {
#if defined(__i386__)
  if (std::isnan(r)) return Bits(r) | 0x0008000000000000u;
#endif
  return Bits(r);
}

// The object at an index path, e.g. {0, 2, 1}.
BaseObject* At(const BaseDocument* doc, std::initializer_list<int> path) {
  BaseObject* op = nullptr;
  for (int i : path) {
    // Each index first steps one level down (for the first index, to the first top-level object)
    // and then across that many siblings; running past the last sibling leaves null, as {2} does
    // in a document with two top-level objects.
    op = op ? op->GetDown() : doc->GetFirstObject();
    while (op && i-- > 0) op = op->GetNext();
  }
  return op;
}

// Resolves the link in the context of doc. An empty or dangling link shows as "<null>", so a link
// saved as null compares equal to one that led nowhere.
std::string LinkName(const GeData& d, const BaseDocument* doc) {
  BaseList2D* n = d.GetLinkAtom(doc);
  return n ? std::string(n->GetName()) : std::string("<null>");
}

// Containers of two documents hold the same values; links are compared by
// the name of the node they lead to (serials differ between documents).
void ExpectSameContainer(const BaseContainer& a, const BaseDocument* da, const BaseContainer& b,
                         const BaseDocument* db, const std::string& where) {
  EXPECT_EQ(a.GetId(), b.GetId()) << where;
  // ASSERT, because the loop below looks up each of a's ids in b: with equal counts and every id
  // of a found in b, both hold the same ids.
  ASSERT_EQ(a.GetEntryCount(), b.GetEntryCount()) << where;
  for (const auto& [id, va] : a.Entries()) {
    const GeData* vb = b.GetDataPointer(id);
    ASSERT_NE(vb, nullptr) << where << " id " << id;
    ASSERT_EQ(va.GetType(), vb->GetType()) << where << " id " << id;
    // Links are compared by target name. Nested containers recurse, with the id appended to the
    // place shown in messages (e.g. "A/60"). Everything else is compared with GeData's own ==.
    if (va.GetType() == DA_ALIASLINK)
      EXPECT_EQ(LinkName(va, da), LinkName(*vb, db)) << where << " id " << id;
    else if (va.GetType() == DA_CONTAINER)
      ExpectSameContainer(*va.GetContainer(), da, *vb->GetContainer(), db, where + "/" + std::to_string(id));
    else
      EXPECT_TRUE(va == *vb) << where << " id " << id;
  }
}

void ExpectSameNode(const BaseList2D* a, const BaseDocument* da, const BaseList2D* b, const BaseDocument* db) {
  // The node's name labels the failure messages below.
  const std::string where = a->GetName();
  EXPECT_EQ(a->GetType(), b->GetType()) << where;
  EXPECT_EQ(a->GetName(), b->GetName());
  ExpectSameContainer(*a->GetDataInstance(), da, *b->GetDataInstance(), db, where);
  ASSERT_EQ(a->Tracks().size(), b->Tracks().size()) << where;
  for (size_t i = 0; i < a->Tracks().size(); ++i) {
    const CTrack* ta = a->Tracks()[i];
    const CTrack* tb = b->Tracks()[i];
    // Tracks are matched by position, so their order must survive the round trip as well.
    EXPECT_TRUE(ta->GetDescriptionID() == tb->GetDescriptionID()) << where;
    ASSERT_EQ(ta->GetCurve()->GetKeyCount(), tb->GetCurve()->GetKeyCount()) << where;
    for (LONG k = 0; k < ta->GetCurve()->GetKeyCount(); ++k) {
      const CKey* ka = ta->GetCurve()->GetKey(k);
      const CKey* kb = tb->GetCurve()->GetKey(k);
      // Numerator and denominator are compared apart, so 12/25 and 24/50 count as different times
      // even though they name the same instant.
      EXPECT_EQ(ka->GetTime().GetNumerator(), kb->GetTime().GetNumerator());
      EXPECT_EQ(ka->GetTime().GetDenominator(), kb->GetTime().GetDenominator());
      // Bitwise, so the fixture's key value -0.0 must come back as -0.0.
      EXPECT_EQ(Bits(ka->GetValue()), Bits(kb->GetValue()));
      ASSERT_EQ(ka->GetGeData().GetType(), kb->GetGeData().GetType());
      if (ka->GetGeData().GetType() == DA_ALIASLINK)
        EXPECT_EQ(LinkName(ka->GetGeData(), da), LinkName(kb->GetGeData(), db));
      else
        EXPECT_TRUE(ka->GetGeData() == kb->GetGeData());
    }
  }
}

void ExpectSameObject(const BaseObject* a, const BaseDocument* da, const BaseObject* b, const BaseDocument* db) {
  ExpectSameNode(a, da, b, db);
  // Local matrix and the three modes must survive. The fixture's root uses an off editor mode and
  // a disabled deform flag, so a reader that fell back to defaults would not pass.
  EXPECT_EQ(a->GetMl(), b->GetMl()) << a->GetName();
  EXPECT_EQ(a->GetEditorMode(), b->GetEditorMode());
  EXPECT_EQ(a->GetRenderMode(), b->GetRenderMode());
  EXPECT_EQ(a->GetDeformMode(), b->GetDeformMode());
  const BaseTag* ta = a->GetFirstTag();
  const BaseTag* tb = b->GetFirstTag();
  // Tags are walked in step; afterwards both lists must be at their end, else one object has more
  // tags than the other.
  for (; ta && tb; ta = ta->GetNext(), tb = tb->GetNext()) ExpectSameNode(ta, da, tb, db);
  EXPECT_TRUE(!ta && !tb) << "tag count differs under " << a->GetName();
  const BaseObject* ca = a->GetDown();
  const BaseObject* cb = b->GetDown();
  // Children recurse depth first under the same rule, so the whole subtree is compared in order.
  for (; ca && cb; ca = ca->GetNext(), cb = cb->GetNext()) ExpectSameObject(ca, da, cb, db);
  EXPECT_TRUE(!ca && !cb) << "child count differs under " << a->GetName();
}

void ExpectSameDocument(const BaseDocument* a, const BaseDocument* b) {
  EXPECT_EQ(a->GetFps(), b->GetFps());
  // A pointer-to-member loop over the five time getters, each compared as numerator and
  // denominator.
  for (auto get : {&BaseDocument::GetTime, &BaseDocument::GetMinTime, &BaseDocument::GetMaxTime,
                   &BaseDocument::GetLoopMinTime, &BaseDocument::GetLoopMaxTime}) {
    EXPECT_EQ((a->*get)().GetNumerator(), (b->*get)().GetNumerator());
    EXPECT_EQ((a->*get)().GetDenominator(), (b->*get)().GetDenominator());
  }
  // The document is itself a node: its name, container and tracks (the fixture's document track)
  // are checked, each document serving as its own link context.
  ExpectSameNode(a, a, b, b);
  const BaseObject* oa = a->GetFirstObject();
  const BaseObject* ob = b->GetFirstObject();
  for (; oa && ob; oa = oa->GetNext(), ob = ob->GetNext()) ExpectSameObject(oa, a, ob, b);
  EXPECT_TRUE(!oa && !ob) << "top-level object count differs";
}

// ---------------------------------------------------------------- a custom data type

constexpr LONG kKnotsType = 1099600;

// A custom data type holding a list of reals, written and read through the IO registered in
// RegisterKnots.
class Knots : public CustomDataType {
 public:
  std::vector<Real> values;
  // The id under which the registered IO and GeData find this type.
  LONG GetTypeId() const override { return kKnotsType; }
  std::unique_ptr<CustomDataType> Clone() const override { return std::make_unique<Knots>(*this); }
  // The dynamic_cast makes a value of any other custom type unequal rather than misread.
  bool Equals(const CustomDataType& o) const override {
    auto* k = dynamic_cast<const Knots*>(&o);
    return k && k->values == values;
  }
};

// Written as a plain JSON array of numbers; "[]" of anything else is refused.
void RegisterKnots() {
  scenefile::CustomDataIO io;
  io.type_id = kKnotsType;
  io.name = "knots";
  // Writes the values as a compact JSON array; the cast relies on the IO being called only for
  // values of this type id.
  io.to_json = [](const CustomDataType& c) {
    std::ostringstream s;
    // 17 significant digits give any double back exactly when it is read: 0.1 is written as
    // 0.10000000000000001.
    s.precision(17);
    s << "[";
    const auto& v = static_cast<const Knots&>(c).values;
    // Comma-separated without spaces; an empty list gives "[]".
    for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
    s << "]";
    return s.str();
  };
  io.from_json = [](const std::string& text, String* error) -> std::unique_ptr<CustomDataType> {
    // A value that is not bracketed, such as the object {"a": 1} of the bad-input test, is refused
    // here; "[]" has length 2 and passes.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
      *error = "knots must be a list of numbers";
      return nullptr;
    }
    auto k = std::make_unique<Knots>();
    // The brackets are stripped and the inside is split at commas. For "[]" the inside is empty,
    // getline yields nothing, and the result is an empty list.
    std::istringstream s(text.substr(1, text.size() - 2));
    std::string item;
    while (std::getline(s, item, ',')) {
      Bool ok = false;
      // ToReal reports through ok whether the piece was a number; one bad piece refuses the whole
      // list, and the partly filled object is dropped with it.
      k->values.push_back(String(item).ToReal(&ok));
      if (!ok) {
        *error = "knots must be a list of numbers";
        return nullptr;
      }
    }
    return k;
  };
  // Registered once per suite in SetUpTestSuite and removed in TearDownTestSuite.
  scenefile::RegisterCustomDataIO(io);
}

// ---------------------------------------------------------------- the fixture

// Every value type, links into objects and tags, tracks, nested hierarchy.
BaseDocument* MakeFixture() {
  // Builds a document that exercises each value kind the writer knows, with links that cross
  // objects, tags, containers and keys.
  BaseDocument* doc = BaseDocument::Alloc();
  doc->SetName("fixture");
  doc->SetFps(25);
  // Times are numerator/denominator pairs: 12/25 is frame 12 at the 25 fps set above. The load
  // test checks both parts.
  doc->SetTime(BaseTime(12.0, 25.0));
  // A negative minimum time, which the writer must keep signed.
  doc->SetMinTime(BaseTime(-5.0, 25.0));
  doc->SetMaxTime(BaseTime(250.0, 25.0));
  doc->SetLoopMinTime(BaseTime(25.0, 25.0));
  doc->SetLoopMaxTime(BaseTime(200.0, 25.0));
  // A value in the document's own container, checked after load.
  doc->GetDataInstance()->SetLong(3, 33);

  BaseObject* root = Add(doc, Onull, "Root");
  // A rotated matrix with an offset of 1/3, which has no short decimal form, and one axis scaled
  // by 2.5 so the matrix is not orthonormal; it must come back bit for bit.
  Matrix m = HPBToMatrix(Vector(0.3, -0.2, 0.1));
  m.off = Vector(1.5, -2.0, 1.0 / 3.0);
  m.v2 = m.v2 * 2.5;  // scaled axis
  root->SetMl(m);
  // Non-default modes and a disabled deform flag, so defaults cannot pass the checks.
  root->SetEditorMode(MODE_OFF);
  root->SetRenderMode(MODE_ON);
  root->SetDeformMode(false);
  // A second top-level object placed after Root; the load test expects Root at {0} and Top2 at
  // {1}.
  BaseObject* top2 = Add(doc, Ocube, "Top2", nullptr, root);

  // Children of Root, each inserted after the one before, to give the order A, B, C.
  BaseObject* a = Add(doc, Ocube, "A", root);
  BaseObject* b = Add(doc, Onull, "B", root, a);
  BaseObject* c = Add(doc, Ocube, "C", root, b);
  BaseObject* b1 = Add(doc, Onull, "B1", b);
  b1->SetRelPos(Vector(0.1, 0.2, 0.3));
  (void)c;

  // Two tags on A; p1 is the target of a tag link and the active tag.
  BaseTag* p0 = AddTag(a, Tpoint, "p0");
  BaseTag* p1 = AddTag(a, Tpoint, "p1");
  AddTag(b1, Tpoint, "q");

  BaseContainer* bc = a->GetDataInstance();
  bc->SetId(1234);
  // A Bool, which the container stores as a LONG, as the load test checks.
  bc->SetBool(1, true);
  // The least 32-bit integer, written as an expression because 2147483648 on its own does not fit
  // in an int.
  bc->SetLong(2, -2147483647 - 1);
  // The largest 64-bit value, which a double cannot hold exactly, so it must travel as an integer.
  bc->SetLLong(3, std::numeric_limits<LLONG>::max());
  // Reals with no exact decimal form, negative zero, and extremes down to 5e-324, the smallest
  // subnormal double.
  bc->SetReal(4, 0.1);
  bc->SetReal(5, 1.0 / 3.0);
  bc->SetReal(6, -0.0);
  bc->SetVector(7, Vector(1e-300, -1e300, 5e-324));
  bc->SetMatrix(8, m);
  // Non-ASCII letters, a quote, a backslash and a tab, each of which JSON text must escape or
  // carry as is.
  bc->SetString(9, "Grüße \"quoted\" \\ tab\t");
  // Built with an explicit length, so the NUL byte and the text after it are kept.
  bc->SetString(10, String(std::string("nul\0inside", 10)));
  // Bytes that are not valid UTF-8; the load test expects them back unchanged.
  bc->SetString(11, String(std::string("\xff\xfe latin1 \xe9")));  // not UTF-8
  // A time with denominator 0, which the load test reads back as stored.
  bc->SetTime(12, BaseTime(7.0, 0.0));
  bc->SetFilename(13, Filename("tex/wheel.png"));
  // An explicit nil entry, which must stay an entry rather than vanish.
  bc->SetData(14, GeData());
  // Links to an object deeper in the tree and to a tag, plus a null link that must stay a link
  // entry.
  bc->SetLink(50, b1);
  bc->SetLink(51, p1);
  bc->SetLink(52, nullptr);
  // A nested container with its own id 77, holding a link and a container one level deeper.
  BaseContainer sub(77);
  sub.SetLink(1, root);
  sub.SetString(2, "inner");
  BaseContainer subsub;
  subsub.SetReal(1, 2.5);
  sub.SetContainer(3, subsub);
  bc->SetContainer(60, sub);
  Knots knots;
  knots.values = {0.0, 0.25, 1.0};
  // A custom value of the registered knots type.
  bc->SetData(70, GeData(knots));

  // A link from a tag's container to a top-level object.
  p0->GetDataInstance()->SetLink(1, top2);
  p0->GetDataInstance()->SetReal(2, 9.5);

  // An animation track on A with a two-level description id: the x part of the relative position.
  auto* track = new CTrack(a, DescID(DescLevel(ID_BASEOBJECT_REL_POSITION, DA_VECTOR, 0), DescLevel(VECTOR_X, DA_REAL, 0)));
  CKey k0;
  k0.SetTime(BaseTime(0.0, 25.0));
  k0.SetValue(1.5);
  CKey k1;
  k1.SetTime(BaseTime(10.0, 25.0));
  // Key value -0.0, and key data that links to B: keys carry links too.
  k1.SetValue(-0.0);
  k1.SetGeData(GeData(static_cast<const BaseList2D*>(b)));
  // The keys are assigned in time order, 0/25 before 10/25.
  track->GetCurve()->Keys() = {k0, k1};
  a->Tracks().push_back(track);
  // A point-level track whose key data is a custom value of two points.
  auto* points = new CTrack(a, DescID(ID_POINTLEVEL_TRACK));
  CKey pk;
  pk.SetTime(BaseTime(5.0, 25.0));
  pk.SetGeData(GeData(PointLevelData({Vector(1, 2, 3), Vector(-1, 0.5, 1e-7)})));
  points->GetCurve()->Keys() = {pk};
  a->Tracks().push_back(points);
  // A track on the document itself, for the parameter whose value was set above.
  doc->Tracks().push_back(new CTrack(doc, DescID(DescLevel(3, DA_LONG, 0))));

  // The active object and tag, which the load test expects to point into the new tree.
  doc->SetActiveObject(b);
  doc->SetActiveTag(p1);
  return doc;
}

class SceneFileTest : public ::testing::Test {
 protected:
  // Registers the knots IO once for the suite; a derived suite that declares no set-up of its own
  // uses this one too.
  static void SetUpTestSuite() { RegisterKnots(); }
  static void TearDownTestSuite() { scenefile::UnregisterCustomDataIO(kKnotsType); }
};

// ---------------------------------------------------------------- round trips

TEST_F(SceneFileTest, SaveLoadSaveGivesTheSameTextAndTheSameDocument) {
  DocPtr doc(MakeFixture());
  const std::string first = Save(doc.get());
  DocPtr back = Load(first);
  ASSERT_NE(back.get(), nullptr);
  // Save, load, save: the second text must equal the first, so the text depends only on the
  // document's values and not on things such as serials.
  EXPECT_EQ(first, Save(back.get()));
  ExpectSameDocument(doc.get(), back.get());
}

// The layout as a rule over the values alone: a value goes on one line when
// it is no list or object, is empty, or costs at most 72 written compactly
// (a scalar its length and one, a list or object two, a member's key its
// length and three); else one member a line, two spaces a level deeper.
using Ordered = nlohmann::ordered_json;
// Gives what is left of budget once j is written compactly, and stops walking members as soon as
// the budget is below zero. E.g. [1,2] from 72: the brackets leave 70, and each number costs its
// length plus one, leaving 66, so it stays on one line.
long LineCost(const Ordered& j, long budget) {
  // A scalar costs its dumped length plus one for the separator after it.
  if (!j.is_structured()) return budget - static_cast<long>(j.dump().size()) - 1;
  budget -= 2;
  // An object member also pays for its key: a key "ab" costs 2 + 3, for the quotes, colon and
  // space. The length is taken from the raw key, before any escaping.
  for (auto it = j.begin(); it != j.end() && budget >= 0; ++it)
    budget = LineCost(*it, budget - (j.is_object() ? static_cast<long>(it.key().size()) + 3 : 0));
  return budget;
}
void LaidOut(const Ordered& j, std::string& out, int indent) {
  // Scalars, empty lists and objects, and anything whose compact cost fits in 72 go on one line,
  // exactly as nlohmann's compact dump writes them.
  if (!j.is_structured() || j.empty() || LineCost(j, 72) >= 0) {
    out += j.dump();
    return;
  }
  // Otherwise one member a line, indented two spaces per level, with the comma at the end of each
  // line but the last.
  out += j.is_object() ? "{\n" : "[\n";
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it != j.begin()) out += ",\n";
    out.append(static_cast<size_t>(indent + 1) * 2, ' ');
    // Keys are dumped as JSON strings, so they are escaped the same way as in the compact form.
    if (j.is_object()) out += Ordered(it.key()).dump() + ": ";
    LaidOut(*it, out, indent + 1);
  }
  // The closing bracket goes back to the parent's indentation.
  out += "\n" + std::string(static_cast<size_t>(indent) * 2, ' ') + (j.is_object() ? "}" : "]");
}

// Documents of every size and shape are written in that layout, and read
// back to the same text: empty and long names, containers small enough for
// one line and too long for it, nested ones, keys of every kind, tracks of
// no key and of many, objects with and without tags and children.
TEST_F(SceneFileTest, TheTextIsTheLayoutOfItsValues) {
  // A seeded property test; property::Where in the trace names the seed and case of a failure.
  const std::uint64_t seed = property::Seed(46);
  for (int c = 0; c < property::Cases(60); ++c) {
    SCOPED_TRACE(property::Where(seed, c));
    property::Gen g = property::ForCase(seed, c);
    DocPtr doc(BaseDocument::Alloc());
    // Mostly special reals (signed zero, tiny, huge, infinity, NaN) and sometimes a random one,
    // since the specials are what the writer must spell out.
    const auto real = [&] {
      return g.Pick<double>({0.0, -0.0, 1.0, 0.1, 1e-300, -3.5e17, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), g.Real(-1e6, 1e6)});
    };
    // Random bytes from 1 to 255, so names and strings are often invalid UTF-8. Lengths are up to
    // 8, or up to 90 in one case in five, so that some names push a line past the budget.
    const auto text = [&] {
      std::string t;
      for (long long n = g.Int(0, g.Chance(0.2) ? 90 : 8); n > 0; --n) t += static_cast<char>(g.Int(1, 255));
      return String(t);
    };
    std::function<void(BaseContainer&, int)> fill = [&](BaseContainer& bc, int depth) {
      // Half the containers get 0 to 2 entries and the rest up to 12, giving both one-line and
      // multi-line containers.
      for (long long n = g.Int(0, g.Chance(0.5) ? 2 : 12); n > 0; --n) {
        // Ids can repeat, so a later value may land on an id already used.
        const LONG id = static_cast<LONG>(g.Int(1, 3000));
        // Nested containers (the default branch) come only while depth is below 2, which bounds
        // the nesting at two sub-levels.
        switch (g.Int(0, depth < 2 ? 7 : 6)) {
          case 0: bc.SetLong(id, static_cast<LONG>(g.Int(-100000, 100000))); break;
          case 1: bc.SetReal(id, real()); break;
          case 2: bc.SetVector(id, Vector(real(), real(), real())); break;
          case 3: bc.SetString(id, text()); break;
          case 4: bc.SetTime(id, BaseTime(static_cast<double>(g.Int(0, 999)), 30.0)); break;
          case 5: bc.SetLLong(id, static_cast<LLONG>(g.Int(-(1LL << 40), 1LL << 40))); break;
          // A matrix whose first part may be infinite or NaN: inside a container it is a plain
          // value, not an object's placement.
          case 6: bc.SetMatrix(id, Matrix(Vector(real(), 0, 1), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))); break;
          default: {
            // A random container id from 0 to 5, as containers carry their own id.
            BaseContainer sub(static_cast<LONG>(g.Int(0, 5)));
            fill(sub, depth + 1);
            bc.SetContainer(id, sub);
          }
        }
      }
    };
    // Gives a node a random name, a random container and up to two real-valued tracks.
    const auto dress = [&](BaseList2D* node) {
      node->SetName(text());
      fill(*node->GetDataInstance(), 0);
      for (long long t = g.Int(0, 2); t > 0; --t) {
        CTrack* track = CTrack::Alloc(node, DescID(DescLevel(static_cast<LONG>(g.Int(1, 4000)), DA_REAL, 0)));
        // A track the node does not take is freed here and skipped.
        if (!node->InsertTrackSorted(track)) {
          CTrack::Free(track);
          continue;
        }
        // Up to 3 keys, or up to 400 in one case in five, for long key lists.
        for (long long k = g.Int(0, g.Chance(0.2) ? 400 : 3); k > 0; --k)
          track->GetCurve()->AddKey(BaseTime(static_cast<double>(k), 30.0))->SetValue(real());
      }
    };
    // Up to 4 top-level objects and up to 2 children each, to a depth of 3, each object with up to
    // two tags.
    std::function<void(BaseObject*, int)> grow = [&](BaseObject* parent, int depth) {
      for (long long n = g.Int(0, depth == 0 ? 4 : 2); n > 0; --n) {
        // Created with an empty name; dress replaces it right after.
        BaseObject* op = Add(doc.get(), g.Pick<LONG>({Onull, Ocube}), "", parent);
        dress(op);
        for (long long t = g.Int(0, 2); t > 0; --t) dress(op->MakeTag(g.Pick<LONG>({Tpoint, Tpolygon})));
        if (depth < 3) grow(op, depth + 1);
      }
    };
    grow(nullptr, 0);
    const std::string saved = Save(doc.get());
    ASSERT_FALSE(saved.empty());
    std::string laid;
    // Parsed as ordered_json, so members keep the order of the file, then laid out again by the
    // rule above.
    LaidOut(Ordered::parse(saved), laid, 0);
    // The saved text is exactly that layout followed by one final newline.
    ASSERT_EQ(saved, laid + "\n");
    DocPtr back = Load(saved);
    ASSERT_NE(back.get(), nullptr);
    // Reading the text back and saving again gives the same text.
    EXPECT_EQ(Save(back.get()), saved);
  }
}

// A stop asked for while a large scene is written ends the write at its
// next piece, not when the text is whole; nothing is put in place.
std::string g_stop_dir;
// Globals, because the placement guard below is a lambda that captures nothing.
std::uintmax_t g_written_at_stop = 0;
TEST_F(SceneFileTest, AStopEndsALongWriteBetweenItsPieces) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "scenefile_stop";
  // Started empty, so the emptiness check at the end reflects only this save.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  g_stop_dir = dir.string();
  DocPtr doc(BaseDocument::Alloc());
  BaseObject* op = Add(doc.get(), Onull, "long");
  CTrack* track = CTrack::Alloc(op, DescID(DescLevel(1, DA_REAL, 0)));
  ASSERT_TRUE(op->InsertTrackSorted(track));
  // 40000 keys make a text well over the 4 MiB checked below.
  for (int k = 0; k < 40000; ++k) track->GetCurve()->AddKey(BaseTime(static_cast<double>(k), 30.0))->SetValue(0.25 * k);
  // The length of the whole text, to compare the partial file against.
  const std::size_t whole = Save(doc.get()).size();
  ASSERT_GT(whole, 4u << 20);

  // The guard records the size of the file in the folder when it is asked, then returns false to
  // ask for the stop.
  hostoutput::SetPlacementGuard([] {
    for (const auto& e : std::filesystem::directory_iterator(g_stop_dir)) g_written_at_stop = e.file_size();
    return false;
  });
  String error;
  const bool saved = scenefile::Save(doc.get(), Filename(String((dir / "scene.json").string())), &error);
  // Cleared at once, so the guard reaches no later test.
  hostoutput::SetPlacementGuard(nullptr);
  EXPECT_FALSE(saved);
  // Something was written before the stop, but less than half of the text: the write ended at a
  // piece, not at the end.
  EXPECT_GT(g_written_at_stop, 0u);
  EXPECT_LT(g_written_at_stop, whole / 2);
  // The partial file was removed and nothing was put in place.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

TEST_F(SceneFileTest, LoadedDocumentHoldsTheValuesLinksAndOrder) {
  DocPtr src(MakeFixture());
  DocPtr doc = Load(Save(src.get()));
  ASSERT_NE(doc.get(), nullptr);

  EXPECT_EQ(doc->GetName(), "fixture");
  EXPECT_EQ(doc->GetFps(), 25);
  // The document fields as MakeFixture set them: current time 12/25, minimum -5, loop maximum 200.
  EXPECT_EQ(doc->GetTime().GetNumerator(), 12.0);
  EXPECT_EQ(doc->GetTime().GetDenominator(), 25.0);
  EXPECT_EQ(doc->GetMinTime().GetNumerator(), -5.0);
  EXPECT_EQ(doc->GetLoopMaxTime().GetNumerator(), 200.0);
  EXPECT_EQ(doc->GetDataInstance()->GetLong(3), 33);

  // Order of top-level objects, children and tags.
  BaseObject* root = At(doc.get(), {0});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "Root");
  EXPECT_EQ(At(doc.get(), {1})->GetName(), "Top2");
  EXPECT_EQ(At(doc.get(), {1})->GetType(), Ocube);
  // There are only two top-level objects, so the third slot is empty.
  EXPECT_EQ(At(doc.get(), {2}), nullptr);
  EXPECT_EQ(At(doc.get(), {0, 0})->GetName(), "A");
  EXPECT_EQ(At(doc.get(), {0, 1})->GetName(), "B");
  EXPECT_EQ(At(doc.get(), {0, 2})->GetName(), "C");
  EXPECT_EQ(At(doc.get(), {0, 1, 0})->GetName(), "B1");
  BaseObject* a = At(doc.get(), {0, 0});
  ASSERT_NE(a->GetFirstTag(), nullptr);
  EXPECT_EQ(a->GetFirstTag()->GetName(), "p0");
  EXPECT_EQ(a->GetFirstTag()->GetNext()->GetName(), "p1");
  EXPECT_EQ(a->GetFirstTag()->GetNext()->GetNext(), nullptr);

  // Matrix bit for bit, modes, and the derived global matrix.
  EXPECT_EQ(root->GetMl(), src->GetFirstObject()->GetMl());
  EXPECT_EQ(root->GetEditorMode(), MODE_OFF);
  EXPECT_EQ(root->GetRenderMode(), MODE_ON);
  EXPECT_FALSE(root->GetDeformMode());
  // The local matrix must come back bit for bit, and B1's global matrix, derived through Root and
  // B, agrees only if every parent's matrix came back.
  EXPECT_EQ(At(doc.get(), {0, 1, 0})->GetMg(), At(src.get(), {0, 1, 0})->GetMg());

  // Value types as stored.
  const BaseContainer* bc = a->GetDataInstance();
  EXPECT_EQ(bc->GetId(), 1234);
  EXPECT_EQ(bc->GetType(1), DA_LONG);  // Bool is a LONG
  EXPECT_TRUE(bc->GetBool(1));
  EXPECT_EQ(bc->GetLong(2), -2147483647 - 1);
  EXPECT_EQ(bc->GetType(3), DA_LLONG);
  EXPECT_EQ(bc->GetLLong(3), std::numeric_limits<LLONG>::max());
  // Negative zero survives as its bits, not merely as a value equal to 0.
  EXPECT_EQ(Bits(bc->GetReal(6)), Bits(-0.0));
  EXPECT_EQ(bc->GetString(10), String(std::string("nul\0inside", 10)));
  EXPECT_EQ(bc->GetString(11), String(std::string("\xff\xfe latin1 \xe9")));
  // The denominator of 0 is kept as stored.
  EXPECT_EQ(bc->GetTime(12).GetDenominator(), 0.0);
  EXPECT_EQ(bc->GetFilename(13).GetString(), "tex/wheel.png");
  EXPECT_EQ(bc->GetType(14), DA_NIL);
  EXPECT_NE(bc->GetDataPointer(14), nullptr);  // an explicit nil entry stays an entry
  // Looked up by the knots type id; a null result would mean the custom value was not rebuilt.
  const auto* knots = static_cast<const Knots*>(bc->GetCustomDataType(70, kKnotsType));
  ASSERT_NE(knots, nullptr);
  EXPECT_EQ(knots->values, (std::vector<Real>{0.0, 0.25, 1.0}));

  // Links into objects, into a tag, null, and from nested containers and tags.
  EXPECT_EQ(bc->GetObjectLink(50, doc.get()), At(doc.get(), {0, 1, 0}));
  // Links resolve to the nodes of the new tree, found by position: B1 at {0, 1, 0}, and p1 as A's
  // second tag.
  EXPECT_EQ(bc->GetTagLink(51, doc.get()), a->GetFirstTag()->GetNext());
  // A null link keeps its link type and resolves to nothing.
  EXPECT_EQ(bc->GetType(52), DA_ALIASLINK);
  EXPECT_EQ(bc->GetLink(52, doc.get()), nullptr);
  // A copy of the nested container; its id and the link inside it resolve like top-level entries.
  BaseContainer sub = bc->GetContainer(60);
  EXPECT_EQ(sub.GetId(), 77);
  EXPECT_EQ(sub.GetObjectLink(1, doc.get()), root);
  EXPECT_EQ(sub.GetContainer(3).GetReal(1), 2.5);
  // A link stored in a tag's container leads to Top2 at {1}.
  EXPECT_EQ(a->GetFirstTag()->GetDataInstance()->GetObjectLink(1, doc.get()), At(doc.get(), {1}));

  // Tracks: description levels, keys and a link inside a key.
  ASSERT_EQ(a->Tracks().size(), 2u);
  const CTrack* track = a->Tracks()[0];
  EXPECT_EQ(track->GetObject(), a);
  // Both levels of the description id survive, with their ids and data types.
  ASSERT_EQ(track->GetDescriptionID().GetDepth(), 2);
  EXPECT_EQ(track->GetDescriptionID()[0].id, ID_BASEOBJECT_REL_POSITION);
  EXPECT_EQ(track->GetDescriptionID()[0].dtype, DA_VECTOR);
  EXPECT_EQ(track->GetDescriptionID()[1].id, VECTOR_X);
  ASSERT_EQ(track->GetCurve()->GetKeyCount(), 2);
  EXPECT_EQ(track->GetCurve()->GetKey(1)->GetTime().GetNumerator(), 10.0);
  EXPECT_EQ(Bits(track->GetCurve()->GetKey(1)->GetValue()), Bits(-0.0));
  // The link inside the second key's data leads to B.
  EXPECT_EQ(track->GetCurve()->GetKey(1)->GetGeData().GetLinkAtom(doc.get()), At(doc.get(), {0, 1}));
  // The point-level key data is a custom value of the host's point-level type, cast back to read
  // its points.
  const auto* pl = static_cast<const PointLevelData*>(
      a->Tracks()[1]->GetCurve()->GetKey(0)->GetGeData().GetCustomDataType(CUSTOMDATATYPE_POINTLEVEL));
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->Points(), (std::vector<Vector>{Vector(1, 2, 3), Vector(-1, 0.5, 1e-7)}));
  ASSERT_EQ(doc->Tracks().size(), 1u);
  EXPECT_EQ(doc->Tracks()[0]->GetDescriptionID()[0].id, 3);

  // The active object and tag are the new tree's B and p1.
  EXPECT_EQ(doc->GetActiveObject(), At(doc.get(), {0, 1}));
  EXPECT_EQ(doc->GetActiveTag(), a->GetFirstTag()->GetNext());
}

TEST_F(SceneFileTest, RealsReadBackBitExact) {
  // A NaN with payload bits of its own, which a round trip must keep.
  const Real payload_nan = std::bit_cast<Real>(std::uint64_t{0x7ff0000000000123});
  // Values whose decimal forms are long or special: large whole numbers, the smallest subnormal
  // and normal, the largest, the next double after 1, and infinities and NaNs of both signs.
  const Real values[] = {0.1,
                         1.0 / 3.0,
                         -0.0,
                         1e21,
                         123456789012345678.0,
                         std::numeric_limits<Real>::denorm_min(),
                         std::numeric_limits<Real>::min(),
                         std::numeric_limits<Real>::max(),
                         -std::numeric_limits<Real>::max(),
                         std::nextafter(1.0, 2.0),
                         std::numeric_limits<Real>::infinity(),
                         -std::numeric_limits<Real>::infinity(),
                         std::numeric_limits<Real>::quiet_NaN(),
                         -std::numeric_limits<Real>::quiet_NaN(),
                         payload_nan};
  for (Real v : values) {
    SCOPED_TRACE(testing::Message() << "bits " << std::hex << Bits(v));
    DocPtr doc(BaseDocument::Alloc());
    BaseObject* op = Add(doc.get(), Onull, "n");
    // A matrix places an object: one that is no finite number is refused,
    // and so is an axis whose length (the scale a scene writes) overflows.
    const Real m = std::isfinite(v) ? v : 0.5;
    // Axis parts stay below 1e150 so that an axis length, which squares them, cannot overflow: the
    // largest double, for example, is replaced by 0.5.
    const Real a = std::fabs(m) < 1e150 ? m : 0.5;
    op->SetMl(Matrix(Vector(m, 1, 2), Vector(1, a, 0), Vector(0, 1, 0), Vector(0, 0, a)));
    op->GetDataInstance()->SetReal(1, v);
    op->GetDataInstance()->SetVector(2, Vector(v, -v, v));
    // v is both numerator and denominator, so infinite and NaN times must round-trip as well.
    op->GetDataInstance()->SetTime(3, BaseTime(v, v));
    const std::string text = Save(doc.get());
    DocPtr back = Load(text);
    ASSERT_NE(back.get(), nullptr);
    BaseObject* b = back->GetFirstObject();
    // The matrix parts are read from the returned matrix and compared with plain Bits; GetReal's
    // returned double goes through ReturnedBits, as that helper's comment explains.
    EXPECT_EQ(Bits(b->GetMl().off.x), Bits(m));
    EXPECT_EQ(Bits(b->GetMl().v1.y), Bits(a));
    EXPECT_EQ(Bits(b->GetMl().v3.z), Bits(a));
    EXPECT_EQ(Bits(b->GetDataInstance()->GetReal(1)), ReturnedBits(v));
    // The y part holds -v, which differs from v only in the sign bit, so the sign must come
    // through the writer for every value, NaNs included.
    EXPECT_EQ(Bits(b->GetDataInstance()->GetVector(2).y), Bits(-v));
    EXPECT_EQ(Bits(b->GetDataInstance()->GetTime(3).GetDenominator()), Bits(v));
    // The text read back writes again unchanged.
    EXPECT_EQ(Save(back.get()), text);
  }
}

// A save never writes what its reader refuses: an object placed by a matrix,
// rotation or scale that is no finite number (set past the gate) stops the
// save with the object named, where the file would no longer load.
TEST_F(SceneFileTest, ASaveRefusesAPlacementThatIsNoFiniteNumber) {
  const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
  // Four ways to spoil one object's placement: a NaN offset, an axis whose length overflows, an
  // infinite scale and a NaN rotation.
  for (int spoilt = 0; spoilt < 4; ++spoilt) {
    SCOPED_TRACE(spoilt);
    DocPtr doc(BaseDocument::Alloc());
    // A fine object comes first, so the error must name the spoilt one rather than the first
    // object seen.
    Add(doc.get(), Onull, "fine");
    BaseObject* op = Add(doc.get(), Onull, "spoilt");
    if (spoilt == 0) op->SetMl(Matrix(Vector(nan, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)));
    // Finite parts, an axis whose length overflows.
    if (spoilt == 1) op->SetMl(Matrix(Vector(0, 0, 0), Vector(1e308, 1e308, 0), Vector(0, 1, 0), Vector(0, 0, 1)));
    if (spoilt == 2) op->SetRelScale(Vector(1, inf, 1));
    if (spoilt == 3) op->SetRelRot(Vector(nan, 0, 0));
    std::string text;
    String error;
    EXPECT_FALSE(scenefile::SaveToString(doc.get(), &text, &error));
    // The message names the object and then what is wrong with its placement.
    EXPECT_NE(std::string(error).find("cannot write the scene: 'spoilt': its "), std::string::npos) << error;
  }
}

TEST_F(SceneFileTest, NamesKeepAnyBytes) {
  // Empty, non-ASCII UTF-8, an embedded NUL, a broken sequence and an encoded surrogate (as the
  // strings say), and a newline with quotes: each must come back byte for byte.
  const std::string names[] = {"", "Ünïcödé ✓ 車", std::string("a\0b", 3), "\xc3\x28 broken", "\xed\xa0\x80 surrogate",
                               "line\nbreak \"q\""};
  for (const std::string& name : names) {
    DocPtr doc(BaseDocument::Alloc());
    // Named after insertion, replacing the name given to Add.
    Add(doc.get(), Onull, "x")->SetName(String(name));
    DocPtr back = Load(Save(doc.get()));
    ASSERT_NE(back.get(), nullptr);
    // Compared as std::string, so the NUL and the invalid bytes count.
    EXPECT_EQ(std::string(back->GetFirstObject()->GetName()), name);
  }
}

TEST_F(SceneFileTest, LinksToNodesGoneOrElsewhereAreSavedAsNull) {
  DocPtr doc(BaseDocument::Alloc());
  DocPtr other(BaseDocument::Alloc());
  BaseObject* holder = Add(doc.get(), Onull, "holder");
  // doomed goes after holder at the top level, so freeing it leaves holder alone there.
  BaseObject* doomed = Add(doc.get(), Ocube, "doomed", nullptr, holder);
  BaseTag* doomed_tag = AddTag(doomed, Tpoint, "t");
  BaseObject* foreign = Add(other.get(), Onull, "foreign");
  // loose is in no document, and foreign is in another one.
  BaseObject* loose = BaseObject::Alloc(Onull);  // in no document
  holder->GetDataInstance()->SetLink(1, doomed);
  holder->GetDataInstance()->SetLink(2, doomed_tag);
  holder->GetDataInstance()->SetLink(3, foreign);
  holder->GetDataInstance()->SetLink(4, loose);
  // Links 1 and 2 now lead to a freed object and its tag, and links 3 and 4 to nodes outside this
  // document.
  BaseObject::Free(doomed);
  BaseObject::Free(loose);

  const std::string text = Save(doc.get());
  DocPtr back = Load(text);
  ASSERT_NE(back.get(), nullptr);
  const BaseContainer* bc = back->GetFirstObject()->GetDataInstance();
  // Each of the four comes back as a null link entry: kept as a link, leading nowhere.
  for (LONG id : {1, 2, 3, 4}) {
    EXPECT_EQ(bc->GetType(id), DA_ALIASLINK) << id;
    EXPECT_EQ(bc->GetLink(id, nullptr), nullptr) << id;
  }
  // doomed is gone, so holder is the only top-level object.
  EXPECT_EQ(back->GetFirstObject()->GetNext(), nullptr);
  EXPECT_EQ(Save(back.get()), text);
}

TEST_F(SceneFileTest, AnEmptyDocumentRoundTrips) {
  DocPtr doc(BaseDocument::Alloc());
  const std::string text = Save(doc.get());
  DocPtr back = Load(text);
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(back->GetFirstObject(), nullptr);
  // The frame rate of a fresh document survives even with nothing else in it.
  EXPECT_EQ(back->GetFps(), doc->GetFps());
  EXPECT_EQ(Save(back.get()), text);
}

// A hand-written file may leave out the lists and modes; containers hold the
// values exactly as written.
TEST_F(SceneFileTest, AMinimalHandWrittenFileLoads) {
  // Tags, tracks, children and modes are left out. "value": 2 is a whole number read as a real,
  // and "-inf" is how a non-finite real is spelled in the text.
  DocPtr doc = Load(R"({"format": "simhost scene", "version": 1, "fps": 30,
    "time": {"num": 0, "den": 1}, "min_time": {"num": 0, "den": 1}, "max_time": {"num": 3, "den": 1},
    "loop_min_time": {"num": 0, "den": 1}, "loop_max_time": {"num": 3, "den": 1},
    "objects": [{"type": 5140, "name": "N",
                 "matrix": {"off": [1, 2, 3], "v1": [1, 0, 0], "v2": [0, 1, 0], "v3": [0, 0, 1]},
                 "container": {"5": {"type": "real", "value": 2}, "6": {"type": "real", "value": "-inf"}}}]})");
  ASSERT_NE(doc.get(), nullptr);
  BaseObject* op = doc->GetFirstObject();
  // The position comes from the matrix's off part.
  EXPECT_EQ(op->GetRelPos(), Vector(1, 2, 3));
  EXPECT_EQ(op->GetDataInstance()->GetType(5), DA_REAL);
  EXPECT_EQ(op->GetDataInstance()->GetReal(5), 2.0);
  EXPECT_EQ(op->GetDataInstance()->GetReal(6), -std::numeric_limits<Real>::infinity());
  EXPECT_EQ(op->GetFirstTag(), nullptr);
  // An editor mode left out reads as MODE_UNDEF.
  EXPECT_EQ(op->GetEditorMode(), MODE_UNDEF);
}

// ---------------------------------------------------------------- bad input

// A valid document around the given object list.
std::string DocWith(const std::string& objects, const std::string& extra = "") {
  // extra goes just before "objects", so it must end with a comma and a space; the times and frame
  // rate are valid, which leaves the objects as the only thing under test.
  return R"({"format": "simhost scene", "version": 1, "fps": 30, "time": {"num": 0, "den": 1},
    "min_time": {"num": 0, "den": 1}, "max_time": {"num": 3, "den": 1},
    "loop_min_time": {"num": 0, "den": 1}, "loop_max_time": {"num": 3, "den": 1}, )" +
         extra + R"("objects": )" + objects + "}";
}

// An object of the given type named "o", with an identity matrix; extra goes before the container,
// so it must end with a comma.
std::string Obj(LONG type, const std::string& container = "{}", const std::string& extra = "") {
  return R"({"type": )" + std::to_string(type) + R"(, "name": "o", )" +
         R"("matrix": {"off": [0, 0, 0], "v1": [1, 0, 0], "v2": [0, 1, 0], "v3": [0, 0, 1]}, )" + extra +
         R"("container": )" + container + "}";
}

// Replaces only the first occurrence; a missing pattern fails the test and returns the text
// unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A container whose only entry has id 9, the id the expected errors name.
std::string Entry(const std::string& value) { return R"({"9": )" + value + "}"; }

TEST_F(SceneFileTest, BadInputGivesOneErrorNamingThePlace) {
  const std::string ok = Obj(Onull);
  // Three children, the third a cube whose vector has two numbers, so the error must give the
  // whole path down to it.
  const std::string tree =  // the faulty value lies in objects[0].children[2]
      "[" + Obj(Onull, "{}", R"("children": [)" + ok + "," + ok + "," +
                                 Obj(Ocube, R"({"1013": {"type": "vector", "value": [1, 2]}})") + "],") +
      "]";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"broken JSON", R"({"format": "simhost scene", )", "line 1, column 29: not valid JSON: syntax error"},
      {"number beyond a double", "{\"format\": \"simhost scene\",\n \"version\": 1e400}",
       "line 2, column 13: the number 1e400 is outside the range of a double"},
      {"negative number beyond a double", DocWith("[" + Obj(Onull, Entry(R"({"type": "real", "value": -1e309})")) + "]"),
       "the number -1e309 is outside the range of a double"},
      {"not an object", "[1, 2]", "expected an object"},
      {"other format", R"({"format": "image", "version": 1})", "format: not a scene file"},
      {"newer version", R"({"format": "simhost scene", "version": 2})", "version: version 2 is not supported"},
      {"missing field", R"({"format": "simhost scene", "version": 1, "fps": 30})", "missing field \"time\""},
      {"frame rate", Replace(DocWith("[]"), "\"fps\": 30", "\"fps\": 0"), "fps: expected a positive frame rate"},
      {"time not a time", Replace(DocWith("[]"), "\"time\": {\"num\": 0, \"den\": 1}", "\"time\": 3"),
       "time: expected an object"},
      {"time part not a number", R"({"format": "simhost scene", "version": 1, "fps": 30, "time": {"num": 0, "den": 1},
        "min_time": {"num": 0, "den": 1}, "max_time": {"num": 3, "den": 1},
        "loop_min_time": {"num": 0, "den": 1}, "loop_max_time": {"num": 3, "den": "x"}, "objects": []})",
       "loop_max_time.den: expected a number"},
      {"objects not a list", DocWith("{}"), "objects: expected an array"},
      {"unknown type", DocWith("[" + Obj(424242) + "]"), "objects[0].type: unknown object type 424242"},
      {"tag type as object", DocWith("[" + Obj(Tpoint) + "]"), "objects[0].type: type 5600 (Point) is not an object type"},
      {"object type as tag", DocWith("[" + Obj(Onull, "{}", R"("tags": [{"type": 5140, "name": "t", "container": {}}],)") + "]"),
       "objects[0].tags[0].type: type 5140 (Null) is not a tag type"},
      {"wrong value deep in the tree", DocWith(tree), "objects[0].children[2].container[\"1013\"]: expected a vector of 3 numbers"},
      {"missing name", DocWith(R"([{"type": 5140}])"), "objects[0]: missing field \"name\""},
      {"missing container", DocWith(R"([{"type": 5140, "name": "n", "matrix": {"off": [0,0,0], "v1": [1,0,0], "v2": [0,1,0], "v3": [0,0,1]}}])"),
       "objects[0]: missing field \"container\""},
      {"matrix axis", DocWith(R"([{"type": 5140, "name": "n", "matrix": {"off": [0,0,0], "v1": [1,0,0], "v2": "up", "v3": [0,0,1]}, "container": {}}])"),
       "objects[0].matrix.v2: expected a vector of 3 numbers"},
      {"name not text", DocWith(R"([{"type": 5140, "name": 5}])"), "objects[0].name: expected a string"},
      {"bad byte text", DocWith(R"([{"type": 5140, "name": {"bytes": "4g"}}])"), "objects[0].name: expected a string"},
      {"link to nothing", DocWith("[" + Obj(Onull, Entry(R"({"type": "link", "value": {"object": [0, 3]}})")) + "]"),
       "objects[0].container[\"9\"]: link to nothing: no object at [0,3]"},
      {"link to no tag", DocWith("[" + Obj(Onull, Entry(R"({"type": "link", "value": {"object": [0], "tag": 0}})")) + "]"),
       "objects[0].container[\"9\"]: link to nothing: the object at [0] has no tag 0"},
      {"negative link index", DocWith("[" + Obj(Onull, Entry(R"({"type": "link", "value": {"object": [-1]}})")) + "]"),
       "link to nothing"},
      {"malformed link", DocWith("[" + Obj(Onull, Entry(R"({"type": "link", "value": [0]})")) + "]"),
       "objects[0].container[\"9\"]: expected a link"},
      {"unknown value type", DocWith("[" + Obj(Onull, Entry(R"({"type": "vec", "value": [0, 0, 0]})")) + "]"),
       "objects[0].container[\"9\"]: unknown value type \"vec\""},
      {"untyped value", DocWith("[" + Obj(Onull, Entry("5")) + "]"), "objects[0].container[\"9\"]: expected a typed value"},
      {"value missing", DocWith("[" + Obj(Onull, Entry(R"({"type": "long"})")) + "]"),
       "objects[0].container[\"9\"]: missing field \"value\""},
      {"long too big", DocWith("[" + Obj(Onull, Entry(R"({"type": "long", "value": 2147483648})")) + "]"),
       "container[\"9\"]: expected a 32-bit integer"},
      {"long as fraction", DocWith("[" + Obj(Onull, Entry(R"({"type": "long", "value": 1.5})")) + "]"),
       "container[\"9\"]: expected a 32-bit integer"},
      {"llong too big", DocWith("[" + Obj(Onull, Entry(R"({"type": "llong", "value": 9223372036854775808})")) + "]"),
       "container[\"9\"]: expected a 64-bit integer"},
      {"real as text", DocWith("[" + Obj(Onull, Entry(R"({"type": "real", "value": "1.5"})")) + "]"),
       "container[\"9\"]: expected a number"},
      {"string as number", DocWith("[" + Obj(Onull, Entry(R"({"type": "string", "value": 1})")) + "]"),
       "container[\"9\"]: expected a string"},
      {"time without den", DocWith("[" + Obj(Onull, Entry(R"({"type": "time", "value": {"num": 1}})")) + "]"),
       "container[\"9\"]: missing field \"den\""},
      {"nested value", DocWith("[" + Obj(Onull, Entry(R"({"type": "container", "id": 0, "value": {"3": {"type": "real", "value": null}}})")) + "]"),
       "objects[0].container[\"9\"][\"3\"]: expected a number"},
      {"id not canonical", DocWith("[" + Obj(Onull, R"({"09": {"type": "nil"}})") + "]"),
       "objects[0].container: \"09\" is not a decimal container id"},
      {"id not a number", DocWith("[" + Obj(Onull, R"({"x": {"type": "nil"}})") + "]"),
       "objects[0].container: \"x\" is not a decimal container id"},
      {"unknown custom type", DocWith("[" + Obj(Onull, Entry(R"({"type": "custom", "id": 990099, "value": []})")) + "]"),
       "objects[0].container[\"9\"]: unknown custom data type 990099"},
      {"custom value refused", DocWith("[" + Obj(Onull, Entry(R"({"type": "custom", "id": 1099600, "value": {"a": 1}})")) + "]"),
       "objects[0].container[\"9\"]: knots must be a list of numbers"},
      {"mode", DocWith("[" + Obj(Onull, "{}", R"("editor_mode": 7,)") + "]"), "objects[0].editor_mode: expected a mode"},
      {"deform flag", DocWith("[" + Obj(Onull, "{}", R"("deform_mode": 1,)") + "]"), "objects[0].deform_mode: expected true or false"},
      {"key without time", DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[903, 23, 0]], "keys": [{"value": 1}]}],)") + "]"),
       "objects[0].tracks[0].keys[0]: missing field \"time\""},
      {"description too deep", DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[1,0,0],[2,0,0],[3,0,0],[4,0,0]], "keys": []}],)") + "]"),
       "objects[0].tracks[0].id: expected 1 to 3 levels"},
      {"two tracks of one parameter", DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[903, 23, 0]], "keys": []}, {"id": [[903, 0, 0]], "keys": []}],)") + "]"),
       "objects[0].tracks[1].id: a second track for the same parameter"},
      {"keys out of order", DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[903, 23, 0]], "keys": [{"time": {"num": 2, "den": 1}, "value": 0}, {"time": {"num": 1, "den": 1}, "value": 0}]}],)") + "]"),
       "objects[0].tracks[0].keys[1].time: not after the time of the key before"},
      {"data without reader", DocWith("[" + Obj(Onull, "{}", R"("data": {"points": []},)") + "]"),
       "objects[0].data: no reader for the data of type 5140 (Null)"},
      {"active object is a tag", DocWith("[" + Obj(Onull, "{}", R"("tags": [{"type": 5600, "name": "t", "container": {}}],)") + "]",
                                         R"("active_object": {"object": [0], "tag": 0}, )"),
       "active_object: the link names a tag, not an object"},
  };
  // Every case must fail, and the expected part must appear in the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = LoadError(c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    // The message must be a single line, even for a fault deep in the tree.
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
}

// The objects are built while the text is still being read; which fault is
// reported stays as if the whole text had been read first: broken JSON
// anywhere, then the document's own fields wherever they stand, then the
// first faulty node, then the values in tree order.
TEST_F(SceneFileTest, TheFirstFaultCountsAsIfTheWholeTextWereReadFirst) {
  const std::string head = R"("format": "simhost scene", "version": 1, "fps": 30, "time": {"num": 0, "den": 1},
    "min_time": {"num": 0, "den": 1}, "max_time": {"num": 3, "den": 1}, "loop_min_time": {"num": 0, "den": 1},
    "loop_max_time": {"num": 3, "den": 1})";
  // A vector of two numbers: the value fault used below.
  const std::string bad_value = Entry(R"({"type": "vector", "value": [1, 2]})");
  std::string many;
  // Fifty fine objects first, so the late object's path starts at objects[50].
  for (int i = 0; i < 50; ++i) many += Obj(Onull) + ",";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Each case puts two faults where reading order and reported order disagree; the expected
  // message is the one the rule above picks, not the first one met in the text.
  const Case cases[] = {
      {"broken JSON after a faulty object", "{" + head + R"(, "objects": [)" + Obj(424242) + R"(], "x": )",
       ": not valid JSON: syntax error"},
      {"document field after a faulty object", "{\"objects\": [" + Obj(424242) + "], " + Replace(head, "\"fps\": 30", "\"fps\": 0") + "}",
       "fps: expected a positive frame rate"},
      {"document field missing", "{\"objects\": [" + Obj(424242) + R"(], "format": "simhost scene", "version": 1})",
       "missing field \"fps\""},
      {"a later node before an earlier value", DocWith("[" + Obj(Onull, bad_value) + "," + Obj(Onull) + "," + Obj(424242) + "]"),
       "objects[2].type: unknown object type 424242"},
      {"the document's values before the objects'", DocWith("[" + Obj(Onull, bad_value) + "]", R"("container": {"1": {"type": "long", "value": 1.5}}, )"),
       "container[\"1\"]: expected a 32-bit integer"},
      {"a value deep in a late object", DocWith("[" + many + Obj(Onull, "{}", R"("children": [)" + Obj(Onull) + "," + Obj(Onull, bad_value) + "],") + "]"),
       "objects[50].children[1].container[\"9\"]: expected a vector of 3 numbers"},
      {"an entry that is no object", DocWith("[" + Obj(Onull) + ", 5, " + Obj(Onull) + "]"), "objects[1]: expected an object"},
      {"an entry that is a list", DocWith("[" + Obj(Onull) + R"(, [1, {"a": 2}], )" + Obj(Onull) + "]"), "objects[1]: expected an object"},
      // Values and keys are made as they are read; their links and faults
      // count once the tree stands, in the order of the file's values.
      {"a link to a later object before a faulty value",
       DocWith("[" + Obj(Onull, R"({"1": {"type": "link", "value": {"object": [1]}}, "2": {"type": "vector", "value": [1]}})") + "," +
               Obj(Onull) + "]"),
       "objects[0].container[\"2\"]: expected a vector of 3 numbers"},
      {"a link to nothing before a faulty value",
       DocWith("[" + Obj(Onull, R"({"1": {"type": "container", "value": {"4": {"type": "link", "value": {"object": [5]}}}}, "2": {"type": "vector", "value": [1]}})") + "]"),
       "objects[0].container[\"1\"][\"4\"]: link to nothing"},
      {"a faulty key before a faulty track",
       DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[903, 23, 0]], "keys": [{"value": 1}]}, {"id": [], "keys": []}],)") + "]"),
       "objects[0].tracks[0].keys[0]: missing field \"time\""},
      {"a track's id after its faulty key", DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"keys": [{"value": 1}], "id": []}],)") + "]"),
       "objects[0].tracks[0].id: expected 1 to 3 levels"},
      {"a faulty key after keys out of order",
       DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[903, 23, 0]], "keys": [{"time": {"num": 2, "den": 1}, "value": 0}, {"time": {"num": 1, "den": 1}, "value": 0}, {"value": 1}]}],)") + "]"),
       "objects[0].tracks[0].keys[1].time: not after the time of the key before"},
      {"a node's container after its faulty tag", DocWith("[" + Obj(Onull, R"({"1": {"type": "long", "value": 1.5}})", R"("tags": [{"type": 5140, "name": "t", "container": {}}],)") + "]"),
       "objects[0].tags[0].type: type 5140 (Null) is not a tag type"},
      // A key given twice counts once, with its last value.
      {"objects twice, the last faulty", DocWith("[" + Obj(424242) + "]", R"("objects": [)" + Obj(Onull) + "], "),
       "objects[0].type: unknown object type 424242"},
      {"objects twice, the last no list", "{" + head + R"(, "objects": [)" + Obj(Onull) + R"(], "objects": 5})",
       "objects: expected an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = LoadError(c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
  // The first list's faults are forgotten with it; its nodes are gone.
  DocPtr doc = Load("{" + head + R"(, "objects": [)" + Obj(424242) + R"(], "objects": [)" +
                    Replace(Obj(Onull), "\"name\": \"o\"", "\"name\": \"a\"") + "," +
                    Replace(Obj(Onull), "\"name\": \"o\"", "\"name\": \"b\"") + "]}");
  ASSERT_NE(doc.get(), nullptr);
  // With objects given twice, the last list stands: the first list's unknown type does not fail
  // the load, and only a and b remain.
  ASSERT_NE(At(doc.get(), {1}), nullptr);
  EXPECT_EQ(At(doc.get(), {0})->GetName(), "a");
  EXPECT_EQ(At(doc.get(), {1})->GetName(), "b");
  EXPECT_EQ(At(doc.get(), {1})->GetNext(), nullptr);
}

TEST_F(SceneFileTest, LinksIntoAWideTreeFindTheirNodes) {
  // Many siblings, each linking to the last top-level object, to a child
  // and to a tag of the last one.
  constexpr int kCount = 3000;
  // The index of the last top-level object, 2999, used in every link.
  const std::string last = std::to_string(kCount - 1);
  // Links to the last object, to its second child and to its second tag, so all 3000 objects
  // resolve the same far targets.
  const std::string links = R"({"1": {"type": "link", "value": {"object": [)" + last + R"(]}},
    "2": {"type": "link", "value": {"object": [)" + last + R"(, 1]}},
    "3": {"type": "link", "value": {"object": [)" + last + R"(], "tag": 1}}})";
  const std::string tags = R"("tags": [{"type": 5600, "name": "t0", "container": {}}, {"type": 5600, "name": "t1", "container": {}}],)";
  std::string objects;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = std::string("n").append(std::to_string(i));
    if (i) objects += ",";
    // Each object gets a unique name, n0 to n2999, through Replace, so the target can be
    // recognised.
    objects += Replace(Obj(Onull, links, tags + R"("children": [)" + Obj(Onull) + "," + Obj(Onull) + "],"),
                       R"("name": "o")", "\"name\": \"" + name + "\"");
  }
  DocPtr doc = Load(DocWith("[" + objects + "]"));
  ASSERT_NE(doc.get(), nullptr);
  BaseObject* target = At(doc.get(), {kCount - 1});
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->GetName(), "n" + last);
  for (BaseObject* op = doc->GetFirstObject(); op; op = op->GetNext()) {
    const BaseContainer* bc = op->GetDataInstance();
    // ASSERT, so a single failure stops the walk instead of repeating for all 3000 objects.
    ASSERT_EQ(bc->GetLink(1, doc.get()), target);
    ASSERT_EQ(bc->GetLink(2, doc.get()), target->GetDown()->GetNext());
    ASSERT_EQ(bc->GetLink(3, doc.get()), target->GetFirstTag()->GetNext());
  }
}

TEST_F(SceneFileTest, HostileNestingIsRefusedNotOverflowed) {
  std::string objects = Obj(Onull);
  // 1100 levels of children, each object wrapping the one before.
  for (int i = 0; i < 1100; ++i) objects = Obj(Onull, "{}", R"("children": [)" + objects + "],");
  EXPECT_NE(LoadError(DocWith("[" + objects + "]")).find("nested deeper than"), std::string::npos);

  std::string value = R"({"type": "nil"})";
  // 1100 containers nested inside each other.
  for (int i = 0; i < 1100; ++i) value = R"({"type": "container", "id": 0, "value": {"1": )" + value + "}}";
  EXPECT_NE(LoadError(DocWith("[" + Obj(Onull, Entry(value)) + "]")).find("nested deeper than"), std::string::npos);

  // Node data and custom values are read by the plug-ins' own code: the same
  // limit holds for any value of the file, long before the stack runs out.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 100000 nested arrays and 100000 nested objects, far past the limit of 4000 levels.
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s + "1" + std::string(100000, '}');
  }();
  // Deep JSON as node data, as a custom value and as the whole text: the limit must hold before
  // any plug-in code sees the value.
  for (const std::string& text :
       {DocWith("[" + Obj(Onull, "{}", "\"data\": " + deep + ",") + "]"),
        DocWith("[" + Obj(Onull, Entry(R"({"type": "custom", "id": 1099600, "value": )" + deep_object + "}")) + "]"),
        deep}) {
    const std::string error = LoadError(text);
    EXPECT_NE(error.find("values nested deeper than 4000 levels"), std::string::npos) << error.substr(0, 200);
    // rfind with position 0 checks that the message starts with "line ", that is, that it names a
    // place in the text.
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error.substr(0, 200);
  }
}

// ---------------------------------------------------------------- plug-in nodes

constexpr LONG kProbeObject = 1099501;
constexpr LONG kProbeTag = 1099502;
constexpr LONG kRefusingObject = 1099503;

struct ProbeLog {
  // Names, in the order the import message reached them; cleared before each test.
  static inline std::vector<std::string> imported;  // names, in the order message 13 arrived
  // The number of probe plug-in instances alive; a failed load must bring it back to 0.
  static inline int live = 0;
};

// Init sets defaults and makes a tag; message 13 is logged and, when asked to
// by the node's LONG 20, frees the node's next sibling or adds a new object.
class ProbeObject : public ObjectData {
 public:
  ProbeObject() { ++ProbeLog::live; }
  ~ProbeObject() override { --ProbeLog::live; }
  static NodeData* Alloc() { return new ProbeObject; }
  // Sets values 10 and 11 and makes a point tag, so a load can show which of these the file
  // replaces.
  Bool Init(GeListNode* node) override {
    auto* op = static_cast<BaseObject*>(node);
    op->GetDataInstance()->SetLong(10, 7);
    op->GetDataInstance()->SetString(11, "init");
    op->MakeTag(Tpoint)->SetName("made by init");
    return true;
  }
  Bool Message(GeListNode* node, LONG type, void*) override {
    auto* op = static_cast<BaseObject*>(node);
    // Other messages are accepted and ignored.
    if (type != MSG_MULTI_DOCUMENTIMPORTED) return true;
    ProbeLog::imported.push_back(op->GetName());
    // LONG 20 of the node's container, saved with the file, selects the action: 1 frees the next
    // sibling, 2 inserts a new probe object at the front of the document.
    const LONG action = op->GetDataInstance()->GetLong(20);
    if (action == 1 && op->GetNext()) {
      BaseObject* next = op->GetNext();
      // The next sibling is freed before its own message is sent.
      BaseObject::Free(next);
    } else if (action == 2) {
      BaseObject* made = BaseObject::Alloc(kProbeObject);
      made->SetName("made on import");
      // Inserted with no parent and no predecessor, which puts it first in the document.
      op->GetDocument()->InsertObject(made, nullptr, nullptr);
    }
    return true;
  }
};

class ProbeTag : public TagData {
 public:
  ProbeTag() { ++ProbeLog::live; }
  ~ProbeTag() override { --ProbeLog::live; }
  static NodeData* Alloc() { return new ProbeTag; }
  Bool Message(GeListNode* node, LONG type, void*) override {
    // Tags log their names too, so the test sees where tags fall in the message order.
    if (type == MSG_MULTI_DOCUMENTIMPORTED) ProbeLog::imported.push_back(static_cast<BaseTag*>(node)->GetName());
    return true;
  }
};

class Refusing : public ObjectData {
 public:
  static NodeData* Alloc() { return new Refusing; }
  // Init fails, so no object of this type can be created.
  Bool Init(GeListNode*) override { return false; }
};

class SceneFilePluginTest : public SceneFileTest {
 protected:
  // Hides SceneFileTest's set-up and tear-down, so gtest runs these instead and the knots IO is
  // not registered for this suite.
  static void SetUpTestSuite() {
    // The three plug-ins are registered under one module name, so removing that module in
    // TearDownTestSuite removes all of them.
    hostregistry::SetCurrentModule("scenefile_test");
    ASSERT_TRUE(RegisterObjectPlugin(kProbeObject, "Probe", 0, &ProbeObject::Alloc, "Oprobe", nullptr, 0));
    ASSERT_TRUE(RegisterTagPlugin(kProbeTag, "Probe Tag", TAG_VISIBLE, &ProbeTag::Alloc, "Tprobe", nullptr, 0));
    ASSERT_TRUE(RegisterObjectPlugin(kRefusingObject, "Refusing", 0, &Refusing::Alloc, "Orefusing", nullptr, 0));
    hostregistry::SetCurrentModule("");
  }
  static void TearDownTestSuite() { hostregistry::RemoveModule("scenefile_test"); }
  void SetUp() override {
    // Reset per test, because the probe log is shared static state.
    ProbeLog::imported.clear();
    ProbeLog::live = 0;
  }
};

TEST_F(SceneFilePluginTest, EveryNodeGetsMessage13InPreOrderAfterLinksAreResolved) {
  DocPtr doc(BaseDocument::Alloc());
  // Two top-level probes, a and b; a has children a1 and a2 and two probe tags, and a1 has one
  // tag.
  BaseObject* a = Add(doc.get(), kProbeObject, "a");
  BaseObject* b = Add(doc.get(), kProbeObject, "b", nullptr, a);
  BaseObject* a1 = Add(doc.get(), kProbeObject, "a1", a);
  Add(doc.get(), kProbeObject, "a2", a, a1);
  AddTag(a, kProbeTag, "a.t0");
  AddTag(a, kProbeTag, "a.t1");
  AddTag(a1, kProbeTag, "a1.t");
  (void)b;
  const std::string text = Save(doc.get());
  // Cleared after building and saving, so only the load's messages are logged.
  ProbeLog::imported.clear();

  DocPtr back = Load(text);
  ASSERT_NE(back.get(), nullptr);
  // Pre-order: each object, then its tags, then its children, then its next sibling. The point
  // tags Init makes are not probe tags and log nothing.
  EXPECT_EQ(ProbeLog::imported,
            (std::vector<std::string>{"a", "a.t0", "a.t1", "a1", "a1.t", "a2", "b"}));
  EXPECT_EQ(Save(back.get()), text);
}

TEST_F(SceneFilePluginTest, FileValuesWinAndInitDefaultsFillTheRest) {
  // The file's object carries value 11 and one point tag; value 10 and Init's tag can come only
  // from Init.
  DocPtr doc = Load(DocWith("[" + Obj(kProbeObject, R"({"11": {"type": "string", "value": "file"}})",
                                      R"("tags": [{"type": 5600, "name": "from file", "container": {}}],)") + "]"));
  ASSERT_NE(doc.get(), nullptr);
  BaseObject* op = doc->GetFirstObject();
  EXPECT_EQ(op->GetDataInstance()->GetLong(10), 7);          // Init's default, absent from the file
  EXPECT_EQ(op->GetDataInstance()->GetString(11), "file");   // the file wins
  ASSERT_NE(op->GetFirstTag(), nullptr);
  EXPECT_EQ(op->GetFirstTag()->GetName(), "from file");      // Init's tag is replaced by the file's
  EXPECT_EQ(op->GetFirstTag()->GetNext(), nullptr);
}

TEST_F(SceneFilePluginTest, HandlersThatEditTheTreeDuringImportAreSafe) {
  DocPtr doc(BaseDocument::Alloc());
  // killer (action 1) frees victim, its next sibling; maker (action 2) adds an object at the
  // front. The actions are saved in the file and read back with it.
  BaseObject* killer = Add(doc.get(), kProbeObject, "killer");
  Add(doc.get(), kProbeObject, "victim", nullptr, killer);
  BaseObject* maker = Add(doc.get(), kProbeObject, "maker", nullptr, killer->GetNext());
  killer->GetDataInstance()->SetLong(20, 1);
  maker->GetDataInstance()->SetLong(20, 2);
  const std::string text = Save(doc.get());
  ProbeLog::imported.clear();

  DocPtr back = Load(text);
  ASSERT_NE(back.get(), nullptr);
  // The victim (and its tag) were freed before their turn; the object made
  // during import gets no message.
  EXPECT_EQ(ProbeLog::imported, (std::vector<std::string>{"killer", "maker"}));
  // The object made on import now leads the top level.
  EXPECT_EQ(back->GetFirstObject()->GetName(), "made on import");
}

TEST_F(SceneFilePluginTest, AFailedLoadLeavesNothingBehindAndSendsNoMessage) {
  // A valid probe object with a probe tag, so plug-in nodes are built before the bad entry is met.
  const std::string good = Obj(kProbeObject, "{}", R"("tags": [{"type": 1099502, "name": "t", "container": {}}],)");
  struct Case {
    const char* what;
    std::string objects;
    std::string error;
  };
  const Case cases[] = {
      {"unregistered plug-in type", "[" + good + "," + Obj(1099999) + "]", "objects[1].type: unknown object type 1099999"},
      {"Init refuses", "[" + good + "," + Obj(kRefusingObject) + "]",
       "objects[1].type: could not create an object of type 1099503 (Refusing)"},
      {"plug-in tag as object", "[" + good + "," + Obj(kProbeTag) + "]", "objects[1].type: type 1099502 (Probe Tag) is not an object type"},
      {"error after the tree is built",
       "[" + good + "," + Obj(kProbeObject, Entry(R"({"type": "link", "value": {"object": [2]}})")) + "]",
       "objects[1].container[\"9\"]: link to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = LoadError(DocWith(c.objects));
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    // Every probe node built before the fault was freed.
    EXPECT_EQ(ProbeLog::live, 0);
    // The import message is not sent when the load fails, even to nodes built before the fault.
    EXPECT_TRUE(ProbeLog::imported.empty());
  }
}

// ---------------------------------------------------------------- hooks

// Points of a cube kept beside the scene, as a geometry class would keep them.
std::map<std::uint64_t, std::vector<Vector>>& CubePoints() {
  // Keyed by node serial, which differs between documents, so a loaded cube's points are found
  // under its new serial.
  static std::map<std::uint64_t, std::vector<Vector>> points;
  return points;
}

class SceneFileHookTest : public SceneFileTest {
 protected:
  // Registered for each test and removed in TearDown, so other suites see no cube hook.
  void SetUp() override {
    CubePoints().clear();
    scenefile::RegisterNodeIO(
        Ocube,
        [](const BaseList2D* node) -> std::string {
          auto it = CubePoints().find(node->GetSerial());
          // A cube without points gives an empty string, and then no data is written for it.
          if (it == CubePoints().end()) return "";
          std::ostringstream s;
          // 17 significant digits, so the points read back exactly.
          s.precision(17);
          s << "[";
          // The points are flattened into one list of x, y, z triples.
          for (size_t i = 0; i < it->second.size(); ++i)
            s << (i ? "," : "") << it->second[i].x << "," << it->second[i].y << "," << it->second[i].z;
          s << "]";
          return s.str();
        },
        [](BaseList2D* node, const std::string& text, String* error) -> Bool {
          // Runs once the container and links are in place.
          if (node->GetDataInstance()->GetLong(1) != 42) {
            *error = "the container was not read first";
            return false;
          }
          std::istringstream s(text.substr(1, text.size() - 2));
          // The brackets are stripped and the rest split at commas; ToReal is called without an ok
          // flag, so only the count of numbers is checked.
          std::vector<Real> nums;
          std::string item;
          while (std::getline(s, item, ',')) nums.push_back(String(item).ToReal());
          // Three numbers make a point; [1, 2] gives two numbers and is refused.
          if (nums.size() % 3 != 0) {
            *error = "points come in threes";
            return false;
          }
          // Stored under the new node's serial.
          auto& pts = CubePoints()[node->GetSerial()];
          for (size_t i = 0; i < nums.size(); i += 3) pts.emplace_back(nums[i], nums[i + 1], nums[i + 2]);
          return true;
        });
  }
  void TearDown() override { scenefile::UnregisterNodeIO(Ocube); }
};

TEST_F(SceneFileHookTest, NodeDataRoundTripsThroughTheHook) {
  DocPtr doc(BaseDocument::Alloc());
  BaseObject* with = Add(doc.get(), Ocube, "with");
  Add(doc.get(), Ocube, "without", nullptr, with);
  // 42 is the value the reader checks for, as proof that the container was read first.
  with->GetDataInstance()->SetLong(1, 42);
  // Only "with" gets points; "without" has none and writes no data.
  CubePoints()[with->GetSerial()] = {Vector(1, 2, 3), Vector(-0.5, 0.1, 1e-9)};
  const std::string text = Save(doc.get());
  // The hook's output shows up as a data field.
  EXPECT_NE(text.find("\"data\""), std::string::npos);

  DocPtr back = Load(text);
  ASSERT_NE(back.get(), nullptr);
  const auto& pts = CubePoints()[back->GetFirstObject()->GetSerial()];
  EXPECT_EQ(pts, (std::vector<Vector>{Vector(1, 2, 3), Vector(-0.5, 0.1, 1e-9)}));
  EXPECT_EQ(CubePoints().count(back->GetFirstObject()->GetNext()->GetSerial()), 0u);  // nothing written, nothing read
  EXPECT_EQ(Save(back.get()), text);
}

TEST_F(SceneFileHookTest, ARefusingReaderFailsTheLoadAtItsNode) {
  const std::string error = LoadError(DocWith("[" + Obj(Onull, "{}", R"("children": [)" +
                                                                        Obj(Ocube, R"({"1": {"type": "long", "value": 42}})",
                                                                            R"("data": [1, 2],)") +
                                                                        "],") +
                                              "]"));
  // The whole message: the node's path, the field, then the reader's own error.
  EXPECT_EQ(error, "objects[0].children[0].data: points come in threes");
}

TEST_F(SceneFileTest, WriterFaultsFailTheSaveAndKeepTheOldFile) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "scenefile_writer_faults";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "scene.json").string();
  {
    // A file with old content, which a failed save must leave intact.
    std::ofstream f(path);
    f << "old content";
  }

  // A custom type for which no writer is registered.
  struct Unwritable : CustomDataType {
    LONG GetTypeId() const override { return 1099700; }
    std::unique_ptr<CustomDataType> Clone() const override { return std::make_unique<Unwritable>(); }
    bool Equals(const CustomDataType&) const override { return true; }
  };
  DocPtr doc(BaseDocument::Alloc());
  BaseObject* op = Add(doc.get(), Onull, "n");
  // Stored at id 5 of the first object, the place the error names.
  op->GetDataInstance()->SetData(5, GeData(Unwritable()));
  String error;
  EXPECT_FALSE(scenefile::Save(doc.get(), Filename(String(path)), &error));
  EXPECT_EQ(error, "objects[0].container[\"5\"]: no writer for custom data type 1099700");
  // SaveToString without an error target gives an empty string on failure.
  EXPECT_EQ(scenefile::SaveToString(doc.get()), "");

  // A node writer that gives something other than JSON.
  op->GetDataInstance()->RemoveData(5);
  // With the bad value removed, the next failure comes from a node writer for null objects that
  // returns text that is not JSON.
  scenefile::RegisterNodeIO(Onull, [](const BaseList2D*) { return std::string("{not json"); },
                            [](BaseList2D*, const std::string&, String*) { return true; });
  EXPECT_FALSE(scenefile::Save(doc.get(), Filename(String(path)), &error));
  // Unregistered right after the save, so later tests find no hook for null objects.
  scenefile::UnregisterNodeIO(Onull);
  EXPECT_EQ(error, "objects[0].data: the node data writer gave text that is not JSON");

  {
    // Closed before the folder goes: Windows keeps open files.
    std::ifstream f(path);
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The target file still holds its old content after both failures.
    EXPECT_EQ(content, "old content");
  }
  // No temporary file is left beside it either.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- files

TEST_F(SceneFileTest, FilesSaveAndLoadWithThePathInErrors) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "scenefile_files";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "fixture.json").string();

  DocPtr doc(MakeFixture());
  String error;
  // The fixture saved to a file and loaded back must match the document in memory.
  ASSERT_TRUE(scenefile::Save(doc.get(), Filename(String(path)), &error)) << error;
  BaseDocument* loaded = scenefile::Load(Filename(String(path)), &error);
  ASSERT_NE(loaded, nullptr) << error;
  DocPtr back(loaded);
  ExpectSameDocument(doc.get(), back.get());

  // A missing file is a read error that names the file.
  EXPECT_EQ(scenefile::Load(Filename(String((dir / "missing.json").string())), &error), nullptr);
  EXPECT_NE(error.find("cannot read scene file"), std::string::npos) << error;
  EXPECT_NE(error.find("missing.json"), std::string::npos) << error;

  {
    std::ofstream f(path);
    // The file is overwritten with a valid scene holding an unknown object type.
    f << DocWith("[" + Obj(424242) + "]");
  }
  EXPECT_EQ(scenefile::Load(Filename(String(path)), &error), nullptr);
  // File errors are the path, ": ", and then the same message a text load gives.
  EXPECT_EQ(std::string(error), path + ": objects[0].type: unknown object type 424242");

  // A folder that does not exist fails the write.
  EXPECT_FALSE(scenefile::Save(doc.get(), Filename(String((dir / "no_dir" / "x.json").string())), &error));
  EXPECT_NE(error.find("cannot write scene file"), std::string::npos) << error;
  // A null document fails too.
  EXPECT_FALSE(scenefile::Save(nullptr, Filename(String(path)), &error));
  std::filesystem::remove_all(dir);
}

// A file is read in blocks of 1 MiB: a file read so gives what its text
// gives, with a name across a block's end, a file ending at, just before and
// just after a block's end, and a fault (of the JSON or of a value) after it.
TEST_F(SceneFileTest, AFileOfManyBlocksReadsAsItsText) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "scenefile_blocks";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "blocks.json").string();
  const size_t block = size_t{1} << 20;
  // A name of 1.5 MiB, so the first block ends in the middle of it.
  const std::string longName(block + block / 2, 'n');
  const std::string named = Replace(Obj(Onull), "\"name\": \"o\"", "\"name\": \"" + longName + "\"");
  const std::string good = DocWith("[" + named + "," + Obj(Onull) + "]");
  const std::string badType = DocWith("[" + named + "," + Obj(424242) + "]");
  // The pattern first matches at the end of the second object, the one followed by "]", so the
  // break in the JSON falls after the first block.
  const std::string badJson = Replace(good, "\"v3\": [0, 0, 1]}, \"container\": {}}]", "\"v3\": [0, 0, 1]}, \"container\": {}]]");
  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases;
  // good padded with newlines to one byte short of 2 MiB, exactly 2 MiB, one byte over, and 3 MiB,
  // so the text ends just before, at and after a block's end.
  for (size_t size : {2 * block - 1, 2 * block, 2 * block + 1, 3 * block})
    cases.push_back({"padded to a length", good + std::string(size - good.size(), '\n')});
  cases.push_back({"an unknown type after the first block", badType});
  cases.push_back({"broken JSON after the first block", badJson});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.text.size()) + " bytes");
    {
      // Binary, so the bytes on disk are exactly the text's.
      std::ofstream f(path, std::ios::binary);
      f << c.text;
    }
    String fromText, fromFile;
    DocPtr text(scenefile::LoadFromString(c.text, &fromText));
    DocPtr file(scenefile::Load(Filename(String(path)), &fromFile));
    // Both loads succeed or both fail.
    ASSERT_EQ(text.get() == nullptr, file.get() == nullptr) << fromText << " / " << fromFile;
    if (!text.get()) {
      // A failing file load gives the text load's message, after the path and ": ".
      EXPECT_EQ(path + ": " + std::string(fromText), std::string(fromFile));
      continue;
    }
    // A successful file load matches the text load and keeps the long name whole across the
    // block's end.
    ExpectSameDocument(text.get(), file.get());
    ASSERT_NE(At(file.get(), {0}), nullptr);
    EXPECT_EQ(At(file.get(), {0})->GetName(), longName);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SceneFileTest, SavingReplacesOnlyRegularFilesAndLeavesNoTemporary) {
#ifdef _WIN32
  // The test needs symbolic links.
  GTEST_SKIP() << "needs symbolic links, which the Windows test runs do not have";
#endif
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "scenefile_outputs";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  const auto write = [](const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; };
  DocPtr doc(MakeFixture());
  String error;

  // The user's own OUT.tmp is neither overwritten nor removed.
  write(dir / "out.json.tmp", "mine");
  // Saving to out.json leaves the user's own out.json.tmp, written just before, untouched.
  ASSERT_TRUE(scenefile::Save(doc.get(), Filename(String((dir / "out.json").string())), &error)) << error;
  EXPECT_EQ(read(dir / "out.json.tmp"), "mine");
  EXPECT_EQ(read(dir / "out.json"), Save(doc.get()));

  // A link, a device and a folder are refused and left as they were.
  write(dir / "target.json", "target");
  // A symlink, a folder and the device /dev/null stand in the place of the target.
  std::filesystem::create_symlink(dir / "target.json", dir / "link.json");
  std::filesystem::create_directory(dir / "folder.json");
  for (const std::string& out : {(dir / "link.json").string(), std::string("/dev/null"), (dir / "folder.json").string()}) {
    SCOPED_TRACE(out);
    EXPECT_FALSE(scenefile::Save(doc.get(), Filename(String(out)), &error));
    // Each is refused with the same message, naming the path.
    EXPECT_EQ(std::string(error), "cannot write scene file '" + out + "': it exists and is not a regular file");
  }
  // The link is still a link, its target unchanged, and /dev/null still a device.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  EXPECT_EQ(read(dir / "target.json"), "target");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  // Nothing else was left in the folder.
  std::vector<std::string> names;
  // Sorted, since directory_iterator gives no order.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Exactly the five names made above: the saves left no temporary behind.
  EXPECT_EQ(names, (std::vector<std::string>{"folder.json", "link.json", "out.json", "out.json.tmp", "target.json"}));

  // A folder given as the scene is a read error, not a JSON error.
  EXPECT_EQ(scenefile::Load(Filename(String(dir.string())), &error), nullptr);
  // A folder given as the scene is refused with its own message.
  EXPECT_EQ(std::string(error), "cannot read scene file '" + dir.string() + "': it is a folder");
  std::filesystem::remove_all(dir);
}

// A read that cannot get the memory it needs, of the file or of the text
// parsed, fails with a message and leaves no document behind.
TEST_F(SceneFileTest, AReadShortOfMemoryFailsWithAMessage) {
#if !defined(__linux__)
  GTEST_SKIP() << "allocations are made to fail only on Linux";
#else
  struct Short {
    // Allocations of 1 MiB and more fail while the guard lives; the destructor sets the limit back
    // to 0 when the block ends.
    Short() { scenefile_test::g_fail_from = std::size_t{1} << 20; }
    ~Short() { scenefile_test::g_fail_from = 0; }
  };
  // A scene whose name takes 4 MiB: text and parser both need more than 1.
  DocPtr big(BaseDocument::Alloc());
  // A name of 4 MiB, so reading the text and parsing it both need more than the 1 MiB limit.
  big->SetName(String(std::string(std::size_t{4} << 20, 'n')));
  // Saved before the limit is set, so the text can be made.
  const std::string text = Save(big.get());
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "scenefile_short.json";
  {
    std::ofstream f(path, std::ios::binary);
    f << text;
  }
  String from_text, from_file;
  BaseDocument* parsed = nullptr;
  BaseDocument* read = nullptr;
  {
    // Both loads run with the limit in force.
    Short short_of_memory;
    parsed = scenefile::LoadFromString(text, &from_text);
    read = scenefile::Load(Filename(String(path.string())), &from_file);
  }
  EXPECT_EQ(parsed, nullptr);
  EXPECT_EQ(read, nullptr);
  // Freed in case either load succeeded.
  BaseDocument::Free(parsed);
  BaseDocument::Free(read);
  // The text load reports its own message; the file load gives a message that names the path.
  EXPECT_EQ(std::string(from_text), "not enough memory to read the scene");
  EXPECT_EQ(std::string(from_file), "cannot read scene file '" + path.string() + "': not enough memory to read it");
  std::filesystem::remove(path);
#endif
}

// Scenes baked by earlier builds carry the point-level track as 1090002 with
// data 1090001: they load as the host's track and data numbers and are
// written back with those.
TEST_F(SceneFileTest, OldPointLevelNumbersLoadAsTheHostsOwn) {
  // A hand-written file with a track and key data under the old numbers the comment above names.
  DocPtr doc = Load(DocWith("[" + Obj(Onull, "{}", R"("tracks": [{"id": [[1090002, 1090002, 0]], "keys": [
      {"time": {"num": 0, "den": 30}, "value": 0, "data": {"type": "custom", "id": 1090001, "value": [[1, 2, 3]]}}]}],)") + "]"));
  ASSERT_NE(doc.get(), nullptr);
  const BaseObject* op = doc->GetFirstObject();
  ASSERT_EQ(op->Tracks().size(), 1u);
  const DescID& id = op->Tracks()[0]->GetDescriptionID();
  ASSERT_EQ(id.GetDepth(), 1);
  // The id and its data type are now the host's point-level numbers.
  EXPECT_EQ(id[0].id, 100004812);
  EXPECT_EQ(id[0].dtype, 100004812);
  const GeData& data = op->Tracks()[0]->GetCurve()->GetKey(0)->GetGeData();
  EXPECT_EQ(data.GetType(), 100004811);
  const auto* pl = static_cast<const PointLevelData*>(data.GetCustomDataType(100004811));
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->Points(), std::vector<Vector>{Vector(1, 2, 3)});

  const std::string again = Save(doc.get());
  // Saving again writes the host's numbers, and nothing starting with 109000 remains.
  EXPECT_NE(again.find("100004812"), std::string::npos) << again;
  EXPECT_NE(again.find("100004811"), std::string::npos) << again;
  EXPECT_EQ(again.find("109000"), std::string::npos) << again;
}

}  // namespace
