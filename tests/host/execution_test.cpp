// The evaluation loop: priorities, order, freed nodes, re-entrancy, what the
// document keeps of its tree between evaluations; and the host's memory,
// sort and input services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host_animation.h"
#include "host_loader.h"
#include "host_plugin.h"
#include "host_services.h"
#include "property.h"

namespace {

std::vector<std::string> g_calls;

// An object that runs at the priority stored in its container (ID 1) and
// records its name when executed; ID 2 asks it to free its next sibling,
// ID 3 to evaluate the document again from inside its own evaluation, ID 4
// to free its next sibling while the list is made.
class Probe : public ObjectData {
 public:
  static NodeData* Alloc() { return new Probe; }
  Bool AddToExecution(BaseObject* op, PriorityList* list) override {
    list->Add(op, op->GetDataInstance()->GetLong(1), 0);
    if (op->GetDataInstance()->GetBool(4)) {
      op->GetDataInstance()->SetBool(4, false);
      BaseObject* next = op->GetNext();
      BaseObject::Free(next);
    }
    return true;
  }
  EXECUTIONRESULT Execute(BaseObject* op, BaseDocument* doc, BaseThread* bt, LONG, LONG flags) override {
    g_calls.push_back(std::string(op->GetName()) + (flags & EXECUTIONFLAGS_ANIMATION ? "+a" : ""));
    BaseContainer* bc = op->GetDataInstance();
    if (bc->GetBool(2)) {
      BaseObject* next = op->GetNext();
      BaseObject::Free(next);
    }
    if (bc->GetBool(3)) {
      bc->SetBool(3, false);  // once
      doc->ExecutePasses(bt, false, true, false);
    }
    return EXECUTIONRESULT_OK;
  }
};

class ProbeTag : public TagData {
 public:
  static NodeData* Alloc() { return new ProbeTag; }
  EXECUTIONRESULT Execute(BaseTag* tag, BaseDocument*, BaseObject* op, BaseThread*, LONG, LONG) override {
    g_calls.push_back(std::string(op->GetName()) + ".tag");
    (void)tag;
    return EXECUTIONRESULT_OK;
  }
};

constexpr LONG kProbe = 991001, kProbeTag = 991002, kPlainTag = 991003;

class Evaluation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(RegisterObjectPlugin(kProbe, "Probe", OBJECT_CALL_ADDEXECUTION, Probe::Alloc, "Oprobe", nullptr, 0));
    ASSERT_TRUE(RegisterTagPlugin(kProbeTag, "ProbeTag", TAG_VISIBLE | TAG_EXPRESSION, ProbeTag::Alloc, "Tprobe",
                                  nullptr, 0));
    // Not an expression: never executed.
    ASSERT_TRUE(RegisterTagPlugin(kPlainTag, "PlainTag", TAG_VISIBLE, ProbeTag::Alloc, "Tplain", nullptr, 0));
  }
  static void TearDownTestSuite() { hostregistry::RemoveModule(String()); }
  void SetUp() override {
    g_calls.clear();
    doc = BaseDocument::Alloc();
  }
  void TearDown() override { BaseDocument::Free(doc); }
  BaseObject* Add(const char* name, LONG priority, BaseObject* parent = nullptr) {
    BaseObject* op = BaseObject::Alloc(kProbe);
    op->SetName(name);
    op->GetDataInstance()->SetLong(1, priority);
    BaseObject* last = parent ? parent->GetDownLast() : nullptr;
    if (!parent)
      for (BaseObject* o = doc->GetFirstObject(); o; o = o->GetNext()) last = o;
    doc->InsertObject(op, parent, last);
    return op;
  }
  BaseDocument* doc;
};

TEST_F(Evaluation, SortedByPriorityStableInTreeOrder) {
  BaseObject* a = Add("a", 3000);
  Add("b", 1000);
  Add("a1", 3000, a);
  Add("c", 3000);
  a->MakeTag(kProbeTag);
  a->MakeTag(kPlainTag);
  ASSERT_TRUE(doc->ExecutePasses(nullptr, true, true, false));
  // Pre-order (object, its tags, its children); equal priorities keep that order.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"b+a", "a+a", "a.tag", "a1+a", "c+a"}));
  g_calls.clear();
  doc->ExecutePasses(nullptr, false, true, false);
  EXPECT_EQ(g_calls.front(), "b");  // no animation flag without the animation pass
  g_calls.clear();
  doc->ExecutePasses(nullptr, true, false, false);
  EXPECT_TRUE(g_calls.empty());
}

// The order of the last evaluation is kept only while the list is the
// same: a changed priority, or another node where one was, is sorted anew.
TEST_F(Evaluation, TheOrderFollowsAChangedList) {
  BaseObject* a = Add("a", 3000);
  BaseObject* b = Add("b", 2000);
  a->MakeTag(kProbeTag);
  const auto evaluated = [&] {
    g_calls.clear();
    doc->ExecutePasses(nullptr, false, true, false);
    return g_calls;
  };
  using Calls = std::vector<std::string>;
  EXPECT_EQ(evaluated(), (Calls{"b", "a", "a.tag"}));
  EXPECT_EQ(evaluated(), (Calls{"b", "a", "a.tag"}));
  a->GetDataInstance()->SetLong(1, 1000);
  EXPECT_EQ(evaluated(), (Calls{"a", "b", "a.tag"}));
  BaseObject::Free(b);
  Add("c", 4000);  // as many entries as before
  EXPECT_EQ(evaluated(), (Calls{"a", "a.tag", "c"}));
  EXPECT_EQ(evaluated(), (Calls{"a", "a.tag", "c"}));
}

TEST_F(Evaluation, NodesFreedDuringTheLoopAreSkipped) {
  BaseObject* a = Add("a", 1000);
  Add("b", 2000);
  a->GetDataInstance()->SetBool(2, true);  // a frees b before b's turn
  doc->ExecutePasses(nullptr, false, true, false);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a"}));
}

TEST_F(Evaluation, NodesFreedWhileTheListIsMadeAreSkipped) {
  BaseObject* a = Add("a", 1000);
  BaseObject* b = Add("b", 2000);
  b->MakeTag(kProbeTag);
  Add("c", 3000);
  doc->ExecutePasses(nullptr, false, true, false);
  g_calls.clear();
  a->GetDataInstance()->SetBool(4, true);  // a frees b, and b's tag, before b is asked
  doc->ExecutePasses(nullptr, false, true, false);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "c"}));
  g_calls.clear();
  doc->ExecutePasses(nullptr, false, true, false);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "c"}));
}

// Through any edits of the tree between evaluations (objects and tags added,
// freed and moved, tracks added and taken, priorities changed), an
// evaluation runs the nodes and sets the tracks a walk of the tree as it is
// now gives: nothing kept from an earlier tree is run or animated.
TEST_F(Evaluation, KeptListsFollowEveryEditOfTheTree) {
  constexpr LONG kAnimated = 5;
  const std::uint64_t seed = property::Seed(46);
  for (int c = 0; c < property::Cases(40); ++c) {
    SCOPED_TRACE(property::Where(seed, c));
    property::Gen g = property::ForCase(seed, c);
    BaseDocument::Free(doc);
    doc = BaseDocument::Alloc();
    int made = 0;
    const auto nodes = [&] {
      std::vector<BaseObject*> objects;
      std::vector<BaseTag*> tags;
      doc->ForEachObject([&](BaseObject* op) {
        objects.push_back(op);
        for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext()) tags.push_back(t);
      });
      return std::make_pair(objects, tags);
    };
    for (int step = 0; step < 30; ++step) {
      std::vector<BaseObject*> objects;
      std::vector<BaseTag*> tags;
      std::tie(objects, tags) = nodes();
      const auto anyObject = [&]() -> BaseObject* {
        return objects.empty() ? nullptr : objects[static_cast<size_t>(g.Int(0, static_cast<long long>(objects.size()) - 1))];
      };
      const auto anyNode = [&]() -> BaseList2D* {
        const size_t n = objects.size() + tags.size();
        if (n == 0) return nullptr;
        const size_t k = static_cast<size_t>(g.Int(0, static_cast<long long>(n) - 1));
        return k < objects.size() ? static_cast<BaseList2D*>(objects[k]) : tags[k - objects.size()];
      };
      switch (g.Int(0, 7)) {
        case 0:
        case 1: {
          BaseObject* op = BaseObject::Alloc(kProbe);
          op->SetName(String(("o" + std::to_string(made++)).c_str()));
          op->GetDataInstance()->SetLong(1, g.Pick({1000, 2000, 3000}));
          BaseObject* parent = g.Chance(0.5) ? anyObject() : nullptr;
          doc->InsertObject(op, parent, nullptr);
          break;
        }
        case 2:
          if (BaseObject* op = anyObject()) BaseObject::Free(op);
          break;
        case 3:
          if (BaseObject* op = anyObject()) op->MakeTag(g.Chance(0.7) ? kProbeTag : kPlainTag);
          break;
        case 4:
          if (!tags.empty()) {
            BaseTag* t = tags[static_cast<size_t>(g.Int(0, static_cast<long long>(tags.size()) - 1))];
            t->Remove();
            BaseTag::Free(t);
          }
          break;
        case 5:  // a track added, or taken when there is one
          if (BaseList2D* node = anyNode()) {
            if (CTrack* have = node->FindCTrack(DescID(kAnimated))) {
              CTrack::Free(have);
            } else if (CTrack* track = CTrack::Alloc(node, DescID(kAnimated)); node->InsertTrackSorted(track)) {
              track->GetCurve()->AddKey(BaseTime(0.0))->SetValue(100.0 + step);
            } else {
              CTrack::Free(track);
            }
          }
          break;
        case 6: {  // an object moved under another, or to the top
          BaseObject* op = anyObject();
          BaseObject* to = anyObject();
          if (op && to != op) doc->InsertObject(op, to, nullptr);
          break;
        }
        default:
          if (BaseObject* op = anyObject()) op->GetDataInstance()->SetLong(1, g.Pick({1000, 2000, 3000}));
          break;
      }
      std::tie(objects, tags) = nodes();
      // What the tree as it is now asks for.
      std::vector<std::pair<LONG, std::string>> expected;
      doc->ForEachObject([&](BaseObject* op) {
        const std::string name(op->GetName());
        expected.push_back({op->GetDataInstance()->GetLong(1), name});
        for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext())
          if (t->GetType() == kProbeTag) expected.push_back({EXECUTIONPRIORITY_EXPRESSION, name + ".tag"});
      });
      std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::string> names;
      for (const auto& e : expected) names.push_back(e.second);
      for (BaseObject* op : objects) op->GetDataInstance()->SetReal(kAnimated, -1.0);
      for (BaseTag* t : tags) t->GetDataInstance()->SetReal(kAnimated, -1.0);
      g_calls.clear();
      doc->ExecutePasses(nullptr, false, true, false);
      doc->ExecutePasses(nullptr, true, true, false);
      for (std::string& call : g_calls) call.erase(call.find_last_not_of("+a") + 1);
      std::vector<std::string> twice = names;
      twice.insert(twice.end(), names.begin(), names.end());
      ASSERT_EQ(g_calls, twice) << "step " << step;
      for (BaseList2D* node : [&] {
             std::vector<BaseList2D*> all(objects.begin(), objects.end());
             all.insert(all.end(), tags.begin(), tags.end());
             return all;
           }()) {
        CTrack* track = node->FindCTrack(DescID(kAnimated));
        const double want = track ? track->GetCurve()->GetKey(0)->GetValue() : -1.0;
        ASSERT_EQ(node->GetDataInstance()->GetReal(kAnimated), want) << "step " << step;
      }
    }
  }
}

TEST_F(Evaluation, IsReentrant) {
  BaseObject* a = Add("a", 1000);
  Add("b", 2000);
  a->GetDataInstance()->SetBool(3, true);
  doc->ExecutePasses(nullptr, false, true, false);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "a", "b", "b"}));
}

TEST(MessageOutput, RepeatedLinesAreCountedNotPrinted) {
  hostlog::Clear();
  hostlog::SetQuiet(false);
  hostlog::FlushOutput();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; ++i) GePrint("Simulation Error -4");
  MessageDialog("box");
  MessageDialog("box");
  GePrint("Simulation Error -4");
  GePrint("done");
  hostlog::FlushOutput();
  GePrint("done");  // after a flush a line is new again
  hostlog::FlushOutput();
  const std::string out = ::testing::internal::GetCapturedStderr();
  hostlog::SetQuiet(true);
  EXPECT_EQ(out,
            "Simulation Error -4\n... repeated 999 more times\n[message] box\n... repeated 1 more time\n"
            "Simulation Error -4\ndone\ndone\n");
  // The host's log keeps every line.
  EXPECT_EQ(hostlog::Console().size(), 1003u);
  EXPECT_EQ(hostlog::Dialogs().size(), 2u);
  hostlog::Clear();
}

// A long line cuts only its long words and quoted texts: short quotes,
// apostrophes inside words and text with blanks in quotes stay as they are.
TEST(MessageOutput, LongWordsAndQuotesAreCut) {
  const std::string name(300, 'n'), spaced = "a " + std::string(299, 'b'), filler(200, 'f');
  struct Case {
    std::string text, printed;
  };
  const Case cases[] = {
      {"short 'quote' stays", "short 'quote' stays"},
      {"the scene's time range, 'x' and " + filler, "the scene's time range, 'x' and " + filler},
      {"no object named '" + name + "' in the scene", "no object named '" + std::string(64, 'n') + "... (300 bytes)' in the scene"},
      {"at [" + name + "]", "at " + hostlog::CutWord("[" + name + "]", 64)},
      {"a quote with blanks: '" + spaced + "'.", "a quote with blanks: '" + hostlog::CutWord(spaced, 64) + "'."},
      {"an open quote '" + name, "an open quote " + hostlog::CutWord("'" + name, 64)},
      // Cut at a character's start: no broken UTF-8.
      {std::string("'") + std::string(63, 'x') + "\u00e9" + name + "'", std::string("'") + std::string(63, 'x') + "... (365 bytes)'"},
  };
  for (const Case& c : cases) EXPECT_EQ(hostlog::Shortened(c.text), c.printed) << c.text.substr(0, 80);
  EXPECT_EQ(hostlog::CutWord(name, 400), name);
}

TEST(Memory, ZeroFilledCountedAndFailable) {
  long before = hostmem::LiveBlocks();
  auto* p = static_cast<unsigned char*>(GeAlloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(hostmem::LiveBlocks(), before + 1);
  GeFree(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(hostmem::LiveBlocks(), before);
  hostmem::FailAllocation(2);
  void* first = GeAlloc(8);
  void* second = GeAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  GeFree(first);
  // Plug-in nodes come from the same allocator: a failed allocation gives no object.
  RegisterObjectPlugin(991010, "Probe2", 0, Probe::Alloc, "", nullptr, 0);
  hostmem::FailAllocation(1);
  EXPECT_EQ(BaseObject::Alloc(991010), nullptr);
  hostregistry::RemoveModule(String());
}

struct Pair {
  double value, key;
};
class ByKey : public GeSortAndSearch {
 public:
  LONG Compare(void* a, void* b) override {
    double ka = static_cast<Pair*>(a)->key, kb = static_cast<Pair*>(b)->key;
    return kb > ka ? -1 : (ka > kb ? 1 : 0);
  }
};
class Liar : public GeSortAndSearch {
 public:
  LONG Compare(void*, void*) override { return (++n % 3) - 1; }
  int n = 0;
};

TEST(Sort, StableAndNeverOutOfBounds) {
  std::vector<Pair> v = {{5, 3.0}, {6, 1.0}, {7, 2.0}, {8, 1.0}};
  ByKey().Sort(v.data(), 4, sizeof(Pair));
  EXPECT_EQ(v[0].value, 6);
  EXPECT_EQ(v[1].value, 8);
  EXPECT_EQ(v[2].value, 7);
  EXPECT_EQ(v[3].value, 5);
  // NaN keys and a comparator that contradicts itself: the values are only
  // permuted (ASan guards the bounds).
  std::vector<Pair> w;
  for (int i = 0; i < 37; ++i) w.push_back({double(i), i % 5 ? std::nan("") : double(-i)});
  ByKey().Sort(w.data(), 37, sizeof(Pair));
  Liar().Sort(w.data(), 37, sizeof(Pair));
  double sum = 0;
  for (const auto& p : w) sum += p.value;
  EXPECT_EQ(sum, 36 * 37 / 2);
}

// The keyboard device 'keyb', the Escape key 0xF11B and the value entry
// 'ipva' are the host's own codes; a query with other numbers sees no key.
TEST(Input, EscapeCanBeScripted) {
  BaseContainer res;
  hostinput::PressEscapeAfter(2);
  GetInputState(0x6b657962, 0xF11B, res);
  EXPECT_EQ(res.GetLong(0x69707661), 0);
  GetInputState(0x6b657962, 0xF11B, res);
  EXPECT_EQ(res.GetLong(0x69707661), 1);
  GetInputState(0x6b657962, 0xF11B, res);
  EXPECT_EQ(res.GetLong(0x69707661), 0);

  hostinput::PressEscapeAfter(1);
  GetInputState(1, 27, res);
  EXPECT_EQ(res.GetLong(0x69707661), 0);
  EXPECT_EQ(res.GetLong(1000), 0);
  hostinput::PressEscapeAfter(0);
}

}  // namespace
