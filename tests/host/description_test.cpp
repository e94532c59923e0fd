// Parameter descriptions from resources, the plug-in's GetDDescription and
// GetDEnabling as the host calls them, and user data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>
#include <unistd.h>

#include "host_description.h"
#include "host_loader.h"
#include "host_plugin.h"
#include "host_scenefile.h"
#include "host_services.h"

namespace {

// Plug-in ids registered in SetUpTestSuite. Both name the resource "Oprobe", so they share one
// static description and differ only in whether the plug-in builds its own.
constexpr LONG kDescProbe = 992001, kPlainProbe = 992002;

// Written to Oprobe.json and read from disk. It holds nine entries in this order: group 5000, 1001
// to 1005, two separators with id 0, then 1006. The tests rely on that count of nine and on those
// indices.
const char* kFixture = R"({
  "name": "Oprobe",
  "entries": [
    { "id": 5000, "type": "group", "name": "Main", "columns": 2 },
    { "id": 1001, "type": "bool", "parent": 5000, "name": "Run", "default": true },
    { "id": 1002, "type": "real", "parent": 5000, "name": "Gravity", "short": "g",
      "min": 0, "max": 100, "step": 0.01, "unit": "meter", "default": 9.81 },
    { "id": 1003, "type": "long", "parent": 5000, "name": "Mode", "cycle": { "0": "Off", "1": "On" } },
    { "id": 1004, "type": "vector", "name": "Size", "default": [1, 2, 3] },
    { "id": 1005, "type": "link", "name": "Route", "accept": [5101, 5118] },
    { "id": 0, "type": "separator", "parent": 5000 },
    { "id": 0, "type": "separator", "parent": 5000 },
    { "id": 1006, "type": "dtype", "dtype": 1009060, "name": "Curve", "animate": false }
  ]
})";

// Hides 1003 unless its LONG 1 is set, adds one Real entry 1100 + i per
// count in LONG 2, disables 1002 while Bool 1001 is off.
class DescProbe : public ObjectData {
 public:
  // Passed to RegisterObjectPlugin. Each allocated object gets its own DescProbe, so last_value
  // and last_item belong to one object.
  static NodeData* Alloc() { return new DescProbe; }
  // Loads the registered resource itself before changing it. If the load fails it returns false
  // and adds nothing. It sets DESCFLAGS_DESC_LOADED before handing over to the base class.
  Bool GetDDescription(GeListNode* node, Description* d, LONG& flags) override {
    if (!d->LoadDescription(kDescProbe)) return false;
    auto* bl = static_cast<BaseList2D*>(node);
    // An unset LONG 1 reads as false, so 1003 is hidden by default. If GetParameterI finds no
    // entry 1003, nothing is hidden.
    if (!bl->GetDataInstance()->GetBool(1))
      if (BaseContainer* bc = d->GetParameterI(DescID(1003), nullptr)) bc->SetBool(DESC_HIDE, true);
    // The count is read from LONG 2 on every pass. For a value of 3 this adds 1100, 1101 and 1102.
    // A value of zero or below adds nothing.
    for (LONG i = 0; i < bl->GetDataInstance()->GetLong(2); ++i) {
      // Starts from the Real type's default settings, then overrides the name, the maximum and the
      // animation flag.
      BaseContainer bc = GetCustomDataTypeDefault(DA_REAL);
      bc.SetString(DESC_NAME, LongToString(i));
      bc.SetReal(DESC_MAX, 10.0);
      bc.SetLong(DESC_ANIMATE, DESC_ANIMATE_OFF);
      // Each added entry gets the level id 1100 + i with dtype DA_REAL and parent group 5000. An
      // early return keeps the entries already set and skips the base class call.
      if (!d->SetParameter(DescID(DescLevel(1100 + i, DA_REAL, 0)), bc, DescID(5000))) return false;
    }
    flags |= DESCFLAGS_DESC_LOADED;
    return ObjectData::GetDDescription(node, d, flags);
  }
  // Records the value and item it was asked about for the tests to inspect. Only 1002 depends on a
  // setting, Bool 1001; every other id is enabled.
  Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData& value, LONG, const BaseContainer* item) override {
    last_value = value;
    last_item = item;
    if (id[0].id == 1002) return static_cast<BaseList2D*>(node)->GetDataInstance()->GetBool(1001);
    return true;
  }
  // The value passed on the latest GetDEnabling call.
  GeData last_value;
  // Points at the entry the host passed, or is nullptr when none was given. It is not owned and is
  // only valid while that description lives.
  const BaseContainer* last_item = nullptr;
};

// No description code of its own: the host loads its resource.
class PlainProbe : public ObjectData {
 public:
  // Has no GetDDescription override, so the description it gets is the one the host loads from its
  // resource.
  static NodeData* Alloc() { return new PlainProbe; }
};

// The suite-wide setup shares one temporary resource folder and both plug-in registrations across
// every TEST_F case.
class Descriptions : public ::testing::Test {
 protected:
  // The process id in the folder name keeps concurrent test runs from sharing files.
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("desc_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    // The temporary ofstream closes at the end of this statement, so the file is complete before
    // the folder is registered.
    std::ofstream(folder_ / "Oprobe.json") << kFixture;
    hostdesc::AddResourceFolder(Filename(folder_.string().c_str()));
    // Registrations made while the module name is set belong to "description_test", which
    // TearDownTestSuite removes. Resetting it to an empty String afterwards keeps later
    // registrations out of it.
    hostregistry::SetCurrentModule("description_test");
    EXPECT_TRUE(RegisterObjectPlugin(kDescProbe, "DescProbe", 0, DescProbe::Alloc, "Oprobe", nullptr, 0));
    EXPECT_TRUE(RegisterObjectPlugin(kPlainProbe, "PlainProbe", 0, PlainProbe::Alloc, "Oprobe", nullptr, 0));
    hostregistry::SetCurrentModule(String());
  }
  // Undoes the setup in reverse: the module and its plug-ins first, then the resource folders,
  // then the files on disk.
  static void TearDownTestSuite() {
    hostregistry::RemoveModule("description_test");
    hostdesc::ClearResourceFolders();
    std::filesystem::remove_all(folder_);
  }
  // Clears any injected SetParameter failure so that one test's setting does not reach the next.
  void TearDown() override { hostdesc::FailSetParameterAfter(0); }
  static std::filesystem::path folder_;
};
// Out-of-class definition of the static path member.
std::filesystem::path Descriptions::folder_;

TEST_F(Descriptions, ResourceGivesNamesTypesRangesAndOrder) {
  Description d;
  // Loading by plug-in id finds the resource name the plug-in registered.
  ASSERT_TRUE(d.LoadDescription(kPlainProbe)) << d.GetError();
  EXPECT_EQ(d.GetResourceName(), "Oprobe");
  // Nine entries, counting the group and both separators.
  ASSERT_EQ(d.GetCount(), 9);
  const BaseContainer* g = d.GetParameter(DescID(1002));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetString(DESC_NAME), "Gravity");
  EXPECT_EQ(g->GetString(DESC_SHORT_NAME), "g");
  EXPECT_DOUBLE_EQ(g->GetReal(DESC_MAX), 100.0);
  EXPECT_DOUBLE_EQ(g->GetReal(DESC_DEFAULT), 9.81);
  EXPECT_EQ(g->GetLong(DESC_UNIT), DESC_UNIT_METER);
  EXPECT_EQ(g->GetLong(DESC_PARENTGROUP), 5000);
  // Find returns the stored entry with its data type. GetParameter returns only its settings
  // container.
  EXPECT_EQ(d.Find(DescID(1002))->dtype, DA_REAL);
  EXPECT_EQ(d.Find(DescID(1001))->dtype, DTYPE_BOOL);
  EXPECT_EQ(d.Find(DescID(1006))->dtype, 1009060);
  EXPECT_EQ(d.GetParameter(DescID(1006))->GetLong(DESC_ANIMATE), DESC_ANIMATE_OFF);
  EXPECT_EQ(d.GetParameter(DescID(1003))->GetContainer(DESC_CYCLE).GetString(1), "On");
  EXPECT_EQ(d.GetParameter(DescID(1004))->GetVector(DESC_DEFAULT), Vector(1, 2, 3));
  EXPECT_TRUE(d.GetParameter(DescID(1005))->GetContainer(DESC_ACCEPT).GetBool(5118));
  EXPECT_EQ(d.GetParameter(DescID(1001))->GetString(DESC_SHORT_NAME), "Run");  // short defaults to name
  // Entries keep the file's order; both separators are kept.
  EXPECT_EQ(d.Entries()[6].id[0].id, 0);
  EXPECT_EQ(d.Entries()[7].id[0].id, 0);
  // The last fixture entry comes last.
  EXPECT_EQ(d.Entries()[8].id[0].id, 1006);
}

// Each malformed text is loaded over a valid one-entry description. It must fail, name its reason
// in the String passed, and leave the earlier content untouched.
TEST_F(Descriptions, MalformedResourcesAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The range cases sit just beyond the 32-bit integer ends: 2147483648 is INT32_MAX + 1, and -3e9
  // is below INT32_MIN.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {R"({"name": "x"})", "no \"entries\""},
      {R"({"entries": [{"type": "real"}]})", "no integer \"id\""},
      {R"({"entries": [{"id": 1, "type": "float"}]})", "unknown type \"float\""},
      {R"({"entries": [{"id": 1, "type": "real", "nmae": "x"}]})", "unknown key \"nmae\""},
      {R"({"entries": [{"id": 1, "type": "real", "default": "high"}]})", "does not fit"},
      {R"({"entries": [{"id": 1, "type": "real", "unit": "furlong"}]})", "known unit"},
      {R"({"entries": [{"id": 1, "type": "real"}, {"id": 1, "type": "long"}]})", "appears twice"},
      {R"({"entries": [{"id": 0, "type": "real"}]})", "id 0"},
      {R"({"entries": [{"id": 1, "type": "vector", "default": [1, 2]}]})", "does not fit"},
      {R"({"entries": [{"id": 1, "type": "long", "default": 1e300}]})", "entry 1: the default is beyond the integer range"},
      {R"({"entries": [{"id": 1, "type": "bool", "default": -3e9}]})", "beyond the integer range"},
      {R"({"entries": [{"id": 1, "type": "long", "max": 2147483648}]})", "entry 1: \"max\" is beyond the integer range"},
      {R"({"entries": [{"id": 1, "type": "long", "min": -1e300}]})", "\"min\" is beyond the integer range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Description d;
    // A nullptr reason pointer is accepted when no reason is wanted.
    ASSERT_TRUE(d.LoadFromText(R"({"entries": [{"id": 7, "type": "long"}]})", nullptr));
    String why;
    EXPECT_FALSE(d.LoadFromText(c.text, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // A failed load is all or nothing: the single entry 7 is still there.
    EXPECT_EQ(d.GetCount(), 1);  // what was loaded stays
  }
  // The ends of the integer range are fine.
  Description edge;
  // -2147483648 and 2147483647 are exactly INT32_MIN and INT32_MAX, so these limits load.
  ASSERT_TRUE(edge.LoadFromText(
      R"({"entries": [{"id": 1, "type": "long", "min": -2147483648, "max": 2147483647, "default": 2147483647}]})", nullptr));
  EXPECT_EQ(edge.GetParameter(DescID(1))->GetLong(DESC_MIN), INT32_MIN);
  EXPECT_EQ(edge.GetParameter(DescID(1))->GetLong(DESC_DEFAULT), INT32_MAX);
  Description d;
  // A name with no file fails, and the error names what was looked for.
  EXPECT_FALSE(d.LoadDescriptionByName("Onothere"));
  EXPECT_NE(d.GetError().find("Onothere"), std::string::npos);
  // 4711 is not a registered plug-in id.
  EXPECT_FALSE(d.LoadDescription(4711));
}

// The user data entry is added before the description is requested, and the host appends it after
// the plug-in's entries.
TEST_F(Descriptions, PluginHidesAndAddsEntriesAndHostAppendsUserData) {
  BaseObject* op = BaseObject::Alloc(kDescProbe);
  ASSERT_NE(op, nullptr);
  // A count of 3 in LONG 2, with LONG 1 unset, makes the plug-in add 1100 to 1102 and hide 1003.
  op->GetDataInstance()->SetLong(2, 3);
  BaseContainer ud = GetCustomDataTypeDefault(DA_STRING);
  ud.SetString(DESC_NAME, "Note");
  // Alloc returns the id of the new user data entry. That id is used below to find it in the built
  // description.
  DescID note = op->GetDynamicDescription()->Alloc(ud);

  Description d;
  // Calls DescProbe::GetDDescription for this object and adds its user data.
  ASSERT_TRUE(hostdesc::GetNodeDescription(op, &d));
  EXPECT_TRUE(d.IsHidden(DescID(1003)));
  EXPECT_FALSE(d.IsHidden(DescID(1002)));
  for (LONG i = 0; i < 3; ++i) {
    const BaseContainer* bc = d.GetParameter(DescID(1100 + i));
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->GetString(DESC_NAME), LongToString(i));
    EXPECT_EQ(d.Find(DescID(1100 + i))->parent, DescID(5000));
  }
  // The count was 3, so no fourth entry exists.
  EXPECT_EQ(d.GetParameter(DescID(1103)), nullptr);
  const DescEntry* ue = d.Find(note);
  ASSERT_NE(ue, nullptr);
  EXPECT_EQ(ue->parent, DescID(ID_USERDATA));
  EXPECT_EQ(ue->settings.GetString(DESC_NAME), "Note");

  // Setting the switch shows the entry again on the next request.
  op->GetDataInstance()->SetBool(1, true);
  // The same Description is filled again; the test expects it to reflect the switch now set.
  ASSERT_TRUE(hostdesc::GetNodeDescription(op, &d));
  EXPECT_FALSE(d.IsHidden(DescID(1003)));
  EXPECT_EQ(d.GetParameter(DescID(1100)) != nullptr, true);

  // A refused entry ends the plug-in's description.
  hostdesc::FailSetParameterAfter(2);
  // The result is not checked because the plug-in's refusal makes the call fail.
  hostdesc::GetNodeDescription(op, &d);
  EXPECT_NE(d.GetParameter(DescID(1100)), nullptr);
  EXPECT_EQ(d.GetParameter(DescID(1101)), nullptr);
  EXPECT_EQ(d.GetParameter(DescID(1102)), nullptr);
  BaseObject::Free(op);
}

// IsEnabled passes the parameter's current value and, when given a description, that description's
// entry.
TEST_F(Descriptions, EnablingIsAskedWithTheValueAndTheEntry) {
  BaseObject* op = BaseObject::Alloc(kDescProbe);
  ASSERT_NE(op, nullptr);
  // Gives the object's DescProbe instance, so the test can read what GetDEnabling recorded.
  auto* probe = op->GetNodeData<DescProbe>();
  op->GetDataInstance()->SetReal(1002, 4.5);
  Description d;
  ASSERT_TRUE(hostdesc::GetNodeDescription(op, &d));
  // Bool 1001 is unset, so 1002 is disabled.
  EXPECT_FALSE(hostdesc::IsEnabled(op, DescID(1002), &d));
  EXPECT_DOUBLE_EQ(probe->last_value.GetReal(), 4.5);
  // Compared by address: the item handed over is the entry inside d itself.
  EXPECT_EQ(probe->last_item, d.GetParameter(DescID(1002)));
  op->GetDataInstance()->SetBool(1001, true);
  // Without a description argument the plug-in receives no item, as the next line checks.
  EXPECT_TRUE(hostdesc::IsEnabled(op, DescID(1002)));
  EXPECT_EQ(probe->last_item, nullptr);
  BaseObject::Free(op);

  // Nodes without plug-in data are enabled; their description is the host's.
  BaseObject* null = BaseObject::Alloc(Onull);
  EXPECT_TRUE(hostdesc::IsEnabled(null, DescID(1002)));
  EXPECT_FALSE(hostdesc::GetNodeDescription(null, &d));
  BaseObject::Free(null);
}

// The host's own load of "Oprobe" gives all nine entries with nothing hidden, since no plug-in
// code runs.
TEST_F(Descriptions, HostLoadsTheStaticDescriptionWhenThePluginDoesNot) {
  BaseObject* op = BaseObject::Alloc(kPlainProbe);
  ASSERT_NE(op, nullptr);
  Description d;
  ASSERT_TRUE(hostdesc::GetNodeDescription(op, &d));
  EXPECT_EQ(d.GetCount(), 9);
  EXPECT_FALSE(d.IsHidden(DescID(1003)));
  BaseObject::Free(op);
}

// The file sits in the registered resource folder, so the name lookup finds it without further
// setup.
TEST_F(Descriptions, ResourceIsReadOnceAndReadAgainWhenItChanges) {
  const std::filesystem::path file = folder_ / "Ocount.json";
  std::ofstream(file) << R"({"name": "Ocount", "entries": [{"id": 1, "type": "real", "name": "a"}]})";
  // Reads are counted from here, so reads made by earlier tests do not matter.
  const long before = hostdesc::DescriptionFileReads();
  for (int i = 0; i < 100; ++i) {
    Description d;
    ASSERT_TRUE(d.LoadDescriptionByName("Ocount")) << d.GetError();
    ASSERT_EQ(d.GetCount(), 1);
  }
  // A hundred loads by name read the file only once.
  EXPECT_EQ(hostdesc::DescriptionFileReads() - before, 1);

  // A file written anew (here longer) is read again, once.
  std::ofstream(file) << R"({"name": "Ocount", "entries": [{"id": 1, "type": "real", "name": "a"},
                                                        {"id": 2, "type": "long", "name": "b"}]})";
  for (int i = 0; i < 10; ++i) {
    Description d;
    ASSERT_TRUE(d.LoadDescriptionByName("Ocount"));
    EXPECT_EQ(d.GetCount(), 2);
  }
  // Two reads in all since the count was taken: the first file and the rewritten one.
  EXPECT_EQ(hostdesc::DescriptionFileReads() - before, 2);
  // A broken one is refused with the file named, a removed one is missing.
  std::ofstream(file) << "{";
  Description d;
  EXPECT_FALSE(d.LoadDescriptionByName("Ocount"));
  EXPECT_NE(d.GetError().find("Ocount.json: not valid JSON"), std::string::npos) << d.GetError();
  std::filesystem::remove(file);
  // Once the file is deleted, the lookup reports it as not found instead of returning the old
  // content.
  EXPECT_FALSE(d.LoadDescriptionByName("Ocount"));
  EXPECT_NE(d.GetError().find("not found"), std::string::npos) << d.GetError();
}

// What one object's plug-in does to its description (entries hidden, entries
// added per count, settings changed by whoever holds it) reaches no other.
TEST_F(Descriptions, EachObjectGetsADescriptionOfItsOwn) {
  // three adds three entries and hides 1003. none shows 1003 and adds no entries. plain gets the
  // host-loaded resource.
  BaseObject* three = BaseObject::Alloc(kDescProbe);
  BaseObject* none = BaseObject::Alloc(kDescProbe);
  BaseObject* plain = BaseObject::Alloc(kPlainProbe);
  ASSERT_TRUE(three && none && plain);
  three->GetDataInstance()->SetLong(2, 3);
  none->GetDataInstance()->SetBool(1, true);
  // The second round checks that the change made to a in the first round did not carry into later
  // descriptions.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Description a, b, c;
    ASSERT_TRUE(hostdesc::GetNodeDescription(three, &a));
    // GetParameterI gives a writable entry. Renaming 1002 in a must not show in b or c.
    a.GetParameterI(DescID(1002))->SetString(DESC_NAME, "Changed");
    ASSERT_TRUE(hostdesc::GetNodeDescription(none, &b));
    ASSERT_TRUE(hostdesc::GetNodeDescription(plain, &c));
    // Twelve is the nine resource entries plus the three the plug-in added.
    EXPECT_EQ(a.GetCount(), 12);
    EXPECT_TRUE(a.IsHidden(DescID(1003)));
    EXPECT_NE(a.GetParameter(DescID(1102)), nullptr);
    for (const Description* d : {&b, &c}) {
      EXPECT_EQ(d->GetCount(), 9);
      EXPECT_FALSE(d->IsHidden(DescID(1003)));
      EXPECT_EQ(d->GetParameter(DescID(1100)), nullptr);
      EXPECT_EQ(d->GetParameter(DescID(1002))->GetString(DESC_NAME), "Gravity");
    }
  }
  BaseObject::Free(three);
  BaseObject::Free(none);
  BaseObject::Free(plain);
}

// The plug-in's start reads its description files; a scene of many cars,
// each described twice as it loads (limits and types checked), reads none.
TEST(DescriptionFiles, ASceneOfManyCarsReadsNoDescriptionFile) {
  // Ids used by the loaded module. kSimAddCar is sent as a button id in a description command.
  constexpr LONG kSim = 1011582, kCar = 1019402, kSimAddCar = 1020;
  hostlog::SetQuiet(true);
  String error;
  const long before_start = hostdesc::DescriptionFileReads();
  // CARSIM_PLUGIN_ROOT comes from the build as a string literal and is joined with the module
  // folder name.
  ASSERT_TRUE(PluginHost::Get().LoadModule(Filename(CARSIM_PLUGIN_ROOT "/vanto"), &error)) << error;
  // Each of the module's files at most once (none when an earlier test of
  // this process started it already).
  EXPECT_LE(hostdesc::DescriptionFileReads() - before_start, 6);
  BaseDocument* doc = BaseDocument::Alloc();
  BaseObject* sim = BaseObject::Alloc(kSim);
  ASSERT_NE(sim, nullptr);
  doc->InsertObject(sim, nullptr, nullptr);
  // Each command message adds one car under the simulation object.
  for (int i = 0; i < 50; ++i) {
    DescID button(kSimAddCar);
    sim->Message(MSG_DESCRIPTION_COMMAND, &button);
  }
  int cars = 0;
  // Counts only the direct children whose type is kCar.
  for (BaseObject* op = sim->GetDown(); op; op = op->GetNext()) cars += op->GetType() == kCar;
  EXPECT_EQ(cars, 50);
  // The scene is saved to text and freed. Loading it back must not change the read counter taken
  // just before.
  const std::string text = scenefile::SaveToString(doc);
  BaseDocument::Free(doc);
  ASSERT_FALSE(text.empty());

  const long before = hostdesc::DescriptionFileReads();
  BaseDocument* loaded = scenefile::LoadFromString(text, &error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(hostdesc::DescriptionFileReads(), before);
  BaseDocument::Free(loaded);
  // Unloads the module, so later tests do not see its plug-ins.
  PluginHost::Get().UnloadAll();
}

// User data on an Onull object needs no plug-in and no resource file.
TEST(UserData, EntriesHoldTypedValues) {
  BaseObject* op = BaseObject::Alloc(Onull);
  DynamicDescription* dd = op->GetDynamicDescription();
  EXPECT_EQ(dd->GetCount(), 0);
  BaseContainer real = GetCustomDataTypeDefault(DA_REAL);
  real.SetReal(DESC_DEFAULT, 2.5);
  DescID r = dd->Alloc(real);
  DescID v = dd->Alloc(GetCustomDataTypeDefault(DA_VECTOR));
  DescID s = dd->Alloc(GetCustomDataTypeDefault(DA_STRING));
  DescID b = dd->Alloc(GetCustomDataTypeDefault(DTYPE_BOOL));
  // Indices start at 1 in the second level under ID_USERDATA. The fourth allocation, b, gets index
  // 4 and carries its data type in that level.
  EXPECT_EQ(r, DescID(DescLevel(ID_USERDATA), DescLevel(1)));
  EXPECT_EQ(b[1].id, 4);
  EXPECT_EQ(b[1].dtype, DTYPE_BOOL);
  // A container with no data type gives an empty DescID and adds no entry; the copy below counts
  // four entries.
  EXPECT_EQ(dd->Alloc(BaseContainer()).GetDepth(), 0);  // no data type

  GeData out;
  ASSERT_TRUE(op->GetParameter(r, out));
  // A new entry holds the default from its settings, here 2.5.
  EXPECT_DOUBLE_EQ(out.GetReal(), 2.5);  // starts at its default
  ASSERT_TRUE(op->GetParameter(s, out));
  EXPECT_EQ(out.GetType(), DA_STRING);

  struct Set {
    DescID id;
    GeData value;
    bool ok;
  };
  // The sub-id VECTOR_Y writes only y of entry 2, turning (1, 2, 3) into (1, 9, 3). A Bool given 7
  // stores 1. A DescID of ID_USERDATA alone names no entry.
  const Set sets[] = {
      {r, GeData(3), true},                         // numbers convert
      {r, GeData(String("x")), false},              // a text into a Real
      {s, GeData(1.0), false},                      // a number into a text
      {s, GeData(String("hello")), true},
      {v, GeData(Vector(1, 2, 3)), true},
      {DescID(DescLevel(ID_USERDATA), DescLevel(2), DescLevel(VECTOR_Y)), GeData(9.0), true},
      {b, GeData(7), true},                         // a Bool stays 0 or 1
      {DescID(DescLevel(ID_USERDATA), DescLevel(9)), GeData(1.0), false},  // no such entry
      {DescID(ID_USERDATA), GeData(1.0), false},
  };
  for (const Set& c : sets) EXPECT_EQ(op->SetParameter(c.id, c.value), c.ok) << c.id[1].id;
  ASSERT_TRUE(op->GetParameter(r, out));
  EXPECT_EQ(out.GetType(), DA_REAL);
  // The int 3 was stored as the Real 3.0, keeping the entry's type.
  EXPECT_DOUBLE_EQ(out.GetReal(), 3.0);
  ASSERT_TRUE(op->GetParameter(v, out));
  EXPECT_EQ(out.GetVector(), Vector(1, 9, 3));
  // Reading the VECTOR_Z sub-id returns that component as a Real.
  ASSERT_TRUE(op->GetParameter(DescID(DescLevel(ID_USERDATA), DescLevel(2), DescLevel(VECTOR_Z)), out));
  EXPECT_DOUBLE_EQ(out.GetReal(), 3.0);
  ASSERT_TRUE(op->GetParameter(b, out));
  EXPECT_EQ(out.GetLong(), 1);

  // Copies carry the entries and values; they are the copy's own.
  auto* copy = static_cast<BaseObject*>(op->GetClone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDynamicDescription()->GetCount(), 4);
  ASSERT_TRUE(copy->GetParameter(s, out));
  EXPECT_EQ(out.GetString(), "hello");
  ASSERT_TRUE(copy->SetParameter(s, GeData(String("copy"))));
  ASSERT_TRUE(op->GetParameter(s, out));
  EXPECT_EQ(out.GetString(), "hello");
  BaseObject::Free(copy);
  BaseObject::Free(op);
}

// Three DA_LONG entries get indices 1, 2 and 3. Removing the middle one leaves a gap in the
// indices.
TEST(UserData, BrowseWalksInIndexOrderAndSurvivesChanges) {
  BaseObject* op = BaseObject::Alloc(Onull);
  DynamicDescription* dd = op->GetDynamicDescription();
  std::vector<DescID> ids;
  for (const char* name : {"a", "b", "c"}) {
    BaseContainer bc = GetCustomDataTypeDefault(DA_LONG);
    bc.SetString(DESC_NAME, name);
    ids.push_back(dd->Alloc(bc));
  }
  // A second Remove of the same id fails, and the removed id can no longer be found or read.
  ASSERT_TRUE(dd->Remove(ids[1]));
  EXPECT_FALSE(dd->Remove(ids[1]));
  EXPECT_EQ(dd->Find(ids[1]), nullptr);
  GeData out;
  EXPECT_FALSE(op->GetParameter(ids[1], out));

  // Find returns the stored settings. They are copied, changed, and written back through Set,
  // which fails for a removed id.
  BaseContainer renamed = *dd->Find(ids[2]);
  renamed.SetString(DESC_NAME, "C");
  ASSERT_TRUE(dd->Set(ids[2], renamed));
  EXPECT_FALSE(dd->Set(ids[1], renamed));

  // The walk visits a, then the renamed C, skipping the removed index 2. Removing the current
  // entry inside the loop does not stop the walk.
  void* h = dd->BrowseInit();
  DescID id;
  const BaseContainer* bc = nullptr;
  std::vector<std::string> names;
  while (dd->BrowseGetNext(h, &id, &bc)) {
    names.push_back(bc->GetString(DESC_NAME));
    EXPECT_EQ(id[1].dtype, DA_LONG);
    // Removing entries during the walk does not disturb it.
    dd->Remove(id);
  }
  // Once exhausted, the handle keeps reporting no more entries.
  EXPECT_FALSE(dd->BrowseGetNext(h, &id, &bc));
  // The test expects BrowseFree to clear the handle variable it was given.
  dd->BrowseFree(h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "C"}));
  // Every entry was removed during the walk.
  EXPECT_EQ(dd->GetCount(), 0);

  // A node without user data walks nothing.
  h = dd->BrowseInit();
  EXPECT_FALSE(dd->BrowseGetNext(h, &id, &bc));
  dd->BrowseFree(h);
  BaseObject::Free(op);
}

}  // namespace

namespace {

// Prints a GeData so values can be compared as text. %.17g prints enough digits that different
// doubles print differently, and a NaN prints the same each time. Any other type, such as a
// matrix, prints "?", so for those only the type comparison tells values apart.
std::string Shown(const GeData& d) {
  char buf[160];
  switch (d.GetType()) {
    case DA_LONG: return std::to_string(d.GetLong());
    case DA_LLONG: return std::to_string(d.GetLLong());
    // Three %.17g numbers with their signs and exponents fit well within the 160-byte buffer.
    case DA_REAL: std::snprintf(buf, sizeof buf, "%.17g", d.GetReal()); return buf;
    case DA_VECTOR: {
      const Vector v = d.GetVector();
      std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g", v.x, v.y, v.z);
      return buf;
    }
    case DA_TIME:
      // A time prints as numerator/denominator, so a zero or negative denominator shows as given.
      std::snprintf(buf, sizeof buf, "%.17g/%.17g", d.GetTime().GetNumerator(), d.GetTime().GetDenominator());
      return buf;
    case DA_STRING: return d.GetString();
    default: return "?";
  }
}

// The gate's verdict and the value it leaves, for an entry limited to
// 0..100, one limited below only, one with a fractional least value and an
// integer cycle.
TEST(ValueGate, HoldsRefusesAndTakesWhatComesIn) {
  // both limits 0 to 100 and has a name, which the notes quote. least has only a minimum. ratio
  // has a fractional minimum of 0.1. cycle allows the keys 1, 2 and 3.
  BaseContainer both, least, ratio, cycle;
  both.SetString(DESC_NAME, String("Gravity"));
  both.SetReal(DESC_MIN, 0.0);
  both.SetReal(DESC_MAX, 100.0);
  least.SetReal(DESC_MIN, 0.0);
  ratio.SetReal(DESC_MIN, 0.1);
  BaseContainer offered;
  offered.SetString(1, String("Front"));
  offered.SetString(2, String("Rear"));
  offered.SetString(3, String("All"));
  cycle.SetContainer(DESC_CYCLE, offered);
  const Real nan = std::nan("");
  const LLONG wide = 4294970296LL;  // 2^32 + 3000: read as an int it wraps to 3000
  // entry may be nullptr, meaning no limits or cycle apply. dtype is the parameter's type the
  // value is judged against.
  struct Case {
    const char* name;
    LONG dtype;
    const BaseContainer* entry;
    GeData in;
    LONG verdict;
    GeData out;  // the value left; DA_NIL: as it came
    const char* note;
  };
  // A held value is moved to the nearest limit and reported in a note. The note names the owner,
  // parameter 7 and the entry name when the entry has one. A refused value is left as it came. For
  // vectors each component is held separately: (-5, 50, 500) becomes (0, 50, 100).
  const Case cases[] = {
      {"inside", DA_REAL, &both, GeData(42.5), hostdesc::GATE_TAKEN, GeData(), ""},
      {"at the limit", DA_REAL, &both, GeData(100.0), hostdesc::GATE_TAKEN, GeData(), ""},
      {"above", DA_REAL, &both, GeData(250.0), hostdesc::GATE_HELD, GeData(100.0),
       "'Probe': parameter 7 (Gravity) 250 is held at its greatest value 100"},
      {"just above, told apart", DA_REAL, &both, GeData(100.0001), hostdesc::GATE_HELD, GeData(100.0),
       "100.0001 is held"},
      {"below", DA_REAL, &both, GeData(-1e300), hostdesc::GATE_HELD, GeData(0.0), "held at its least value 0"},
      {"infinite", DA_REAL, &both, GeData(HUGE_VAL), hostdesc::GATE_REFUSED, GeData(), "a finite number, not inf"},
      {"infinite without limits", DA_REAL, nullptr, GeData(-HUGE_VAL), hostdesc::GATE_REFUSED, GeData(), "-inf"},
      // A real parameter keeps an integer as a real, held or not.
      {"an integer for a real", DA_REAL, &both, GeData(7), hostdesc::GATE_TAKEN, GeData(7.0), ""},
      {"an integer held at a fractional limit", DA_REAL, &ratio, GeData(0), hostdesc::GATE_HELD, GeData(0.1),
       "0 is held at its least value 0.1"},
      {"a vector by its components", DA_VECTOR, &both, GeData(Vector(-5.0, 50.0, 500.0)), hostdesc::GATE_HELD,
       GeData(Vector(0.0, 50.0, 100.0)), "(-5, 50, 500) is held"},
      {"an infinite component", DA_VECTOR, nullptr, GeData(Vector(0.0, 0.0, HUGE_VAL)), hostdesc::GATE_REFUSED,
       GeData(), "not (0, 0, inf)"},
      // An integer parameter holds an int: a 64-bit number is refused where
      // no limit holds it, a real must be whole.
      {"a wide integer below", DA_LONG, &least, GeData(-(static_cast<LLONG>(1) << 40)), hostdesc::GATE_HELD,
       GeData(0), "held at its least value 0"},
      {"a wide integer above one limit", DA_LONG, &least, GeData(wide), hostdesc::GATE_REFUSED, GeData(),
       "an integer from -2147483648 to 2147483647, not 4294970296"},
      {"a huge real for an integer", DA_LONG, &least, GeData(1e300), hostdesc::GATE_REFUSED, GeData(), "not 1e+300"},
      {"a whole real for an integer", DA_LONG, &least, GeData(3.0), hostdesc::GATE_TAKEN, GeData(3), ""},
      {"a fraction for an integer", DA_LONG, &least, GeData(2.5), hostdesc::GATE_REFUSED, GeData(),
       "a whole number, not 2.5"},
      {"a wide integer of unknown type", DA_NIL, nullptr, GeData(wide), hostdesc::GATE_TAKEN, GeData(), ""},
      {"a cycle value", DA_LONG, &cycle, GeData(3), hostdesc::GATE_TAKEN, GeData(), ""},
      {"outside the cycle", DA_LONG, &cycle, GeData(9), hostdesc::GATE_REFUSED, GeData(), "one of 1, 2, 3, not 9"},
      {"NaN", DA_REAL, &both, GeData(nan), hostdesc::GATE_REFUSED, GeData(), "takes a number, not NaN"},
      {"NaN in a vector", DA_VECTOR, nullptr, GeData(Vector(0.0, nan, 0.0)), hostdesc::GATE_REFUSED, GeData(),
       "not NaN"},
      {"a text for a real", DA_REAL, &both, GeData(String("full")), hostdesc::GATE_REFUSED, GeData(),
       "parameter 7 (Gravity) takes a real, not a string"},
      {"a time without a denominator", DA_TIME, nullptr, GeData(BaseTime(180.0, 0.0)), hostdesc::GATE_REFUSED,
       GeData(), "a time with a positive denominator, not {180, 0}"},
      {"a time below zero over", DA_TIME, nullptr, GeData(BaseTime(1.0, -30.0)), hostdesc::GATE_REFUSED, GeData(),
       "positive denominator"},
      {"an infinite time", DA_TIME, nullptr, GeData(BaseTime(HUGE_VAL, 30.0)), hostdesc::GATE_REFUSED, GeData(),
       "not {inf, 30}"},
      {"a time", DA_TIME, nullptr, GeData(BaseTime(1.0, 30.0)), hostdesc::GATE_TAKEN, GeData(), ""},
      // An axis of 1e308 is finite, but its length, the scale a saved scene
      // writes, is not; one of 1e150 still has a length.
      {"a matrix axis whose length overflows", DA_MATRIX, nullptr,
       GeData(Matrix(Vector(), Vector(1e308, 0.0, 0.0), Vector(0.0, 1.0, 0.0), Vector(0.0, 0.0, 1.0))),
       hostdesc::GATE_REFUSED, GeData(), "a matrix whose axes have finite lengths"},
      {"a matrix axis of two large components", DA_MATRIX, nullptr,
       GeData(Matrix(Vector(), Vector(1.0, 0.0, 0.0), Vector(0.0, 1e200, 1e200), Vector(0.0, 0.0, 1.0))),
       hostdesc::GATE_REFUSED, GeData(), "finite lengths"},
      {"a large matrix with lengths", DA_MATRIX, nullptr,
       GeData(Matrix(Vector(1e308, 0.0, 0.0), Vector(1e150, 0.0, 0.0), Vector(0.0, 1.0, 0.0), Vector(0.0, 0.0, 1.0))),
       hostdesc::GATE_TAKEN, GeData(), ""},
      // A time is checked as the seconds it gives: two finite parts whose
      // quotient overflows are no time.
      {"finite parts, infinite seconds", DA_TIME, nullptr, GeData(BaseTime(-1.0, 5e-324)), hostdesc::GATE_REFUSED,
       GeData(), "a time of finitely many seconds"},
      {"a huge time over a tiny denominator", DA_TIME, nullptr, GeData(BaseTime(1e300, 1e-300)),
       hostdesc::GATE_REFUSED, GeData(), "finitely many seconds"},
      // A bool is read as an int that is 0 or not: 2^32 and 0.5 would read
      // as false, so a bool takes 0 and 1 alone, as an int.
      {"a wide integer for a bool", DTYPE_BOOL, nullptr, GeData(static_cast<LLONG>(1) << 32), hostdesc::GATE_REFUSED,
       GeData(), "takes a bool (0 or 1), not 4294967296"},
      {"a fraction for a bool", DTYPE_BOOL, nullptr, GeData(0.5), hostdesc::GATE_REFUSED, GeData(),
       "a bool (0 or 1), not 0.5"},
      {"an int of 2 for a bool", DTYPE_BOOL, nullptr, GeData(2), hostdesc::GATE_REFUSED, GeData(), "not 2"},
      {"a real 1 for a bool", DTYPE_BOOL, nullptr, GeData(1.0), hostdesc::GATE_TAKEN, GeData(1), ""},
      {"a bool", DTYPE_BOOL, nullptr, GeData(0), hostdesc::GATE_TAKEN, GeData(), ""},
      {"no limits", DA_REAL, nullptr, GeData(-1e300), hostdesc::GATE_TAKEN, GeData(), ""},
  };
  // Every case uses parameter 7 and the owner name "Probe", which appear in the notes checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeData v = c.in;
    String note;
    // The value is passed by pointer, so a held or converted value replaces the copy v.
    EXPECT_EQ(hostdesc::GateValue(7, c.dtype, c.entry, String("Probe"), &v, &note), c.verdict);
    // A refused value is left as it came; compared as text, so that a NaN
    // equals itself.
    const GeData& want = c.out.IsNil() ? c.in : c.out;
    EXPECT_EQ(v.GetType(), want.GetType());
    EXPECT_EQ(Shown(v), Shown(want));
    // An empty expected note is found in any text, so taken cases are also checked below for an
    // empty note.
    EXPECT_NE(std::string(note).find(c.note), std::string::npos) << std::string(note);
    if (c.verdict == hostdesc::GATE_TAKEN) {
      EXPECT_TRUE(std::string(note).empty());
    }
  }
}

// A description whose least value lies above its greatest would hold every
// value above the greatest: it does not load, and so neither does a module
// that brings it.
TEST(ValueGate, CrossedLimitsAreRefused) {
  // Min 10 and max 1 are crossed and refused with both numbers named. Equal limits, 1 and 1, load.
  Description d;
  String why;
  EXPECT_FALSE(d.LoadFromText(R"({"entries": [{"id": 1000, "type": "real", "name": "Mass", "min": 10, "max": 1}]})",
                              &why));
  EXPECT_NE(std::string(why).find("entry 1000: \"min\" 10 is above \"max\" 1"), std::string::npos) << std::string(why);
  EXPECT_TRUE(d.LoadFromText(R"({"entries": [{"id": 1000, "type": "real", "name": "Mass", "min": 1, "max": 1}]})",
                             &why));
}

}  // namespace

// A number as a user writes it reaches the gate in the type its text says,
// whatever the spelling, for the gate to judge: no spelling makes another
// number of it or a refusal without the parameter's name.
TEST(ValueGate, NumbersAreReadAsTheirTextSays) {
  // The smallest positive subnormal double, which "5e-324" should read to exactly.
  const double denormal = std::numeric_limits<double>::denorm_min();
  // Plain digits that fit 32 bits become DA_LONG, and those that fit 64 bits become DA_LLONG.
  // Anything with an exponent, a hex prefix, overflow or infinity becomes DA_REAL. Empty text,
  // spaces at either end and trailing letters are not numbers.
  const struct {
    const char* text;
    LONG type;  // DA_NIL: no number
    double value;
  } cases[] = {
      {"10000", DA_LONG, 10000.0},
      {"1e4", DA_REAL, 10000.0},
      {"1.5e0", DA_REAL, 1.5},
      {"0x10", DA_REAL, 16.0},
      {"-2147483648", DA_LONG, -2147483648.0},
      {"2147483648", DA_LLONG, 2147483648.0},
      {"9223372036854775807", DA_LLONG, 9223372036854775807.0},
      // Past 64 bits the integer is a real, as its value is.
      {"9223372036854775808", DA_REAL, 9223372036854775808.0},
      {"5e-324", DA_REAL, denormal},
      {"-0", DA_LONG, 0.0},
      {"1e400", DA_REAL, std::numeric_limits<double>::infinity()},
      {"-inf", DA_REAL, -std::numeric_limits<double>::infinity()},
      {"", DA_NIL, 0.0},
      {" 1", DA_NIL, 0.0},
      {"1 ", DA_NIL, 0.0},
      {"12abc", DA_NIL, 0.0},
      {"full", DA_NIL, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GeData v;
    // Succeeds exactly for the cases given a type.
    ASSERT_EQ(hostdesc::ReadNumberText(c.text, &v), c.type != DA_NIL);
    if (c.type == DA_NIL) continue;
    EXPECT_EQ(v.GetType(), c.type);
    // Integer results, DA_LONG ones too, are read through GetLLong and compared as doubles.
    // 9223372036854775807 and the literal beside it both round to the same double, 2^63.
    EXPECT_EQ(c.type == DA_REAL ? v.GetReal() : static_cast<double>(v.GetLLong()), c.value);
  }
  // NaN is read as a real. It is checked with isnan because a NaN never equals itself.
  GeData nan;
  ASSERT_TRUE(hostdesc::ReadNumberText("nan", &nan));
  EXPECT_TRUE(std::isnan(nan.GetReal()));
  // What the gate makes of them for an integer parameter: 1e4 is 10000.
  for (const auto& [text, verdict] : {std::pair{"1e4", hostdesc::GATE_TAKEN}, std::pair{"1.5e0", hostdesc::GATE_REFUSED},
                                      std::pair{"4294967296", hostdesc::GATE_REFUSED}}) {
    GeData v;
    String note;
    ASSERT_TRUE(hostdesc::ReadNumberText(text, &v));
    // A nullptr entry applies no limits, so only the integer type and range decide the verdict.
    EXPECT_EQ(hostdesc::GateValue(7, DA_LONG, nullptr, String("Probe"), &v, &note), verdict) << text;
    if (verdict == hostdesc::GATE_TAKEN) {
      EXPECT_EQ(v.GetLong(), 10000);
    }
  }
}
