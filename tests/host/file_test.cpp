// Files with injected errors, the scripted file selector and question box,
// dialogs and the counted interface services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "host_file.h"
#include "host_services.h"

namespace {

// Fixture giving each test its own temporary directory with log output quieted; TearDown clears
// injected file failures, the dialog script and its records before deleting the directory, so no
// test's queued answers or failures reach the next test.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps test processes that run at the same time from
    // sharing files.
    dir_ = std::filesystem::temp_directory_path() / ("file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    hostlog::SetQuiet(true);
  }
  void TearDown() override {
    hostfile::ResetFailures();
    hostdialog::ClearScript();
    hostdialog::ClearRecords();
    hostlog::SetQuiet(false);
    std::filesystem::remove_all(dir_);
  }
  Filename Path(const char* name) const { return Filename((dir_ / name).string().c_str()); }
  std::filesystem::path dir_;
};

TEST_F(Files, BytesWrittenAreReadBack) {
  BaseFile* f = BaseFile::Alloc();
  // The last two arguments are stored as the file's type and creator codes, which are checked
  // after Close below.
  ASSERT_TRUE(f->Open(Path("a.bin"), FILEOPEN_WRITE, FILEDIALOG_NONE, BYTEORDER_INTEL, 0x54455854, 0x43344431));
  ASSERT_TRUE(f->WriteBytes("hello\r\n", 7));
  EXPECT_EQ(f->GetLength(), 7);
  char none[1];
  EXPECT_EQ(f->ReadBytes(none, 1), 0);  // a file open for writing cannot be read
  EXPECT_EQ(f->GetError(), FILEERROR_READ);
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(hostfile::TypeOf(Path("a.bin")).type, 0x54455854);
  EXPECT_EQ(hostfile::TypeOf(Path("a.bin")).creator, 0x43344431);

  ASSERT_TRUE(f->Open(Path("a.bin"), FILEOPEN_APPEND));
  ASSERT_TRUE(f->WriteBytes("x", 1));
  // The second Open closes the appended handle first, so the file now holds 8 bytes: the 7 of
  // "hello\r\n" plus "x".
  ASSERT_TRUE(f->Open(Path("a.bin"), FILEOPEN_READ));  // reopening closes first
  char buf[16] = {};
  EXPECT_EQ(f->ReadBytes(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(f->GetPosition(), 5);
  EXPECT_FALSE(f->WriteBytes("y", 1));
  EXPECT_EQ(f->GetError(), FILEERROR_WRITE);
  f->SetError(FILEERROR_NONE);
  // A short read at the end: just-try mode reports it only by the count.
  EXPECT_EQ(f->ReadBytes(buf, 10, true), 3);
  EXPECT_EQ(f->GetError(), FILEERROR_NONE);
  // At position 8 there is nothing left, and without just-try mode the empty read sets
  // FILEERROR_READ.
  EXPECT_EQ(f->ReadBytes(buf, 1), 0);
  EXPECT_EQ(f->GetError(), FILEERROR_READ);
  // Rewinding and reading all 8 bytes shows the appended "x" landed after the earlier content.
  EXPECT_TRUE(f->Seek(0));
  EXPECT_EQ(f->ReadBytes(buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "hello\r\nx");
  BaseFile::Free(f);
  // Free also sets the caller's pointer to null.
  EXPECT_EQ(f, nullptr);
}

TEST_F(Files, InjectedAndRealErrorsAreReported) {
  BaseFile* f = BaseFile::Alloc();
  EXPECT_FALSE(f->Open(Path("missing.txt"), FILEOPEN_READ));
  EXPECT_EQ(f->GetError(), FILEERROR_OPEN);
  // An empty Filename cannot be opened, and mode 99 is not one of the FILEOPEN values, so it sets
  // FILEERROR_INVALID.
  EXPECT_FALSE(f->Open(Filename(), FILEOPEN_WRITE));
  EXPECT_FALSE(f->Open(Path("a.txt"), 99));
  EXPECT_EQ(f->GetError(), FILEERROR_INVALID);

  // With a count of 2, the first open succeeds, the second fails, and the third works again, so
  // the failure fires once.
  hostfile::FailOpenAfter(2);
  EXPECT_TRUE(f->Open(Path("a.txt"), FILEOPEN_WRITE));
  EXPECT_FALSE(f->Open(Path("a.txt"), FILEOPEN_WRITE));
  EXPECT_EQ(f->GetError(), FILEERROR_OPEN);
  EXPECT_TRUE(f->Open(Path("a.txt"), FILEOPEN_WRITE));

  ASSERT_TRUE(f->WriteBytes("abcd", 4));
  ASSERT_TRUE(f->Close());

  // The disk fills up after 4 bytes: the write fails, and the file keeps
  // what it held, even when the caller clears the error before closing.
  ASSERT_TRUE(f->Open(Path("a.txt"), FILEOPEN_WRITE));
  // Four more bytes are allowed: "xy" uses 2, and "zzzz" would need 4 of the 2 left, so that write
  // fails.
  hostfile::FailWriteAfterBytes(4);
  EXPECT_TRUE(f->WriteBytes("xy", 2));
  EXPECT_FALSE(f->WriteBytes("zzzz", 4));
  EXPECT_EQ(f->GetError(), FILEERROR_WRITE);
  f->SetError(FILEERROR_NONE);
  EXPECT_FALSE(f->Close());
  EXPECT_EQ(f->GetError(), FILEERROR_WRITE);
  hostfile::ResetFailures();
  // Four bytes is the earlier "abcd", not "xy" plus part of "zzzz": the failed rewrite leaves the
  // old content.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "a.txt"), 4u);
  // Only a.txt remains, so the failed write leaves no other file in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);

  // A read error in the middle of the file.
  ASSERT_TRUE(f->Open(Path("a.txt"), FILEOPEN_READ));
  // After 3 bytes, the first read gets 2 and the second gets only 1 of its 2 and sets the error;
  // the just-try read after it gets 0.
  hostfile::FailReadAfterBytes(3);
  char buf[4];
  EXPECT_EQ(f->ReadBytes(buf, 2), 2);
  EXPECT_EQ(f->ReadBytes(buf, 2), 1);
  EXPECT_EQ(f->GetError(), FILEERROR_READ);
  EXPECT_EQ(f->ReadBytes(buf, 1, true), 0);
  BaseFile::Free(f);
}

TEST_F(Files, FileSelectorsAndQuestionsFollowTheScript) {
  // Answers are taken in queue order: the save selector gets the path and the first load gets the
  // cancel. The third selector finds the queue empty and fails.
  hostdialog::PushFileAnswer(Path("car"));
  hostdialog::PushCancel();
  Filename name("Car");
  ASSERT_TRUE(name.FileSelect(FILESELECTTYPE_ANYTHING, FILESELECT_SAVE, "Save settings", "ini"));
  EXPECT_EQ(name.GetString(), Path("car.ini").GetString());  // the forced suffix
  Filename other("untouched");
  EXPECT_FALSE(other.FileSelect(FILESELECTTYPE_ANYTHING, FILESELECT_LOAD, "Load settings"));
  EXPECT_EQ(other.GetString(), "untouched");
  EXPECT_FALSE(other.FileSelect(FILESELECTTYPE_ANYTHING, FILESELECT_LOAD, "Nothing queued"));
  ASSERT_EQ(hostdialog::SelectorCalls().size(), 3u);
  EXPECT_EQ(hostdialog::SelectorCalls()[0].title, "Save settings");
  EXPECT_EQ(hostdialog::SelectorCalls()[0].flags, FILESELECT_SAVE);
  EXPECT_TRUE(hostdialog::SelectorCalls()[0].answered);
  // A cancelled selector is still recorded, marked as not answered.
  EXPECT_FALSE(hostdialog::SelectorCalls()[1].answered);

  // A script file; a question answer is not taken by a selector.
  std::ofstream(dir_ / "answers.txt") << "# test\n\nno\nfile " << (dir_ / "x.ini").string() << "\r\n  yes\n";
  String error;
  // Comment and blank lines are skipped, and the CRLF ending and leading blanks are trimmed,
  // leaving three answers: no, file, yes.
  ASSERT_TRUE(hostdialog::LoadScript(Path("answers.txt"), &error)) << error;
  EXPECT_EQ(hostdialog::PendingAnswers(), 3);
  Filename f;
  // The front answer is a question's "no", so this selector fails without taking it.
  EXPECT_FALSE(f.FileSelect(0, FILESELECT_LOAD, "early"));
  hostlog::SetQuestionAnswer(true);
  // The scripted "no" wins over the default answer set just before.
  EXPECT_FALSE(QuestionDialog("Clear?"));
  ASSERT_TRUE(f.FileSelect(0, FILESELECT_LOAD, "load"));
  EXPECT_EQ(f.GetString(), (dir_ / "x.ini").string());
  EXPECT_TRUE(QuestionDialog("Sure?"));
  EXPECT_TRUE(QuestionDialog("Default"));  // nothing left: the default answer

  std::ofstream(dir_ / "bad.txt") << "yes\nmaybe\n";
  EXPECT_FALSE(hostdialog::LoadScript(Path("bad.txt"), &error));
  EXPECT_NE(error.find(":2: not an answer: maybe"), std::string::npos) << error;
  EXPECT_EQ(hostdialog::PendingAnswers(), 0);  // nothing of a bad script is queued
  EXPECT_FALSE(hostdialog::LoadScript(Path("none.txt"), &error));
}

// Dialog whose layout adds a single HTML viewer gadget with a minimum size of 900 by 200 and sets
// its URL.
class Viewer : public GeDialog {
 public:
  Bool CreateLayout() override {
    auto* g = static_cast<HtmlViewerCustomGui*>(
        AddCustomGui(1001, CUSTOMGUI_HTMLVIEWER, "Viewer", BFH_SCALEFIT | BFV_SCALEFIT, 900, 200, BaseContainer()));
    g->SetUrl("file:///manual/index_en.html?c=sim");
    return true;
  }
};

TEST(Dialogs, OpenAndRestoreBuildTheLayoutAndAreRecorded) {
  Viewer dlg;
  EXPECT_FALSE(dlg.IsOpen());
  ASSERT_TRUE(dlg.Open(DLG_TYPE_ASYNC, 1034669, -1, -1, 1024, 768, 0));
  ASSERT_EQ(dlg.Gadgets().size(), 1u);
  auto* viewer = dynamic_cast<HtmlViewerCustomGui*>(dlg.Gadgets()[0]);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->GetUrl(), "file:///manual/index_en.html?c=sim");
  EXPECT_EQ(viewer->minw, 900);
  // Restoring rebuilds the layout in place of the old gadgets, and the restore is recorded as a
  // second open call.
  ASSERT_TRUE(dlg.RestoreLayout(1034669, 0, nullptr));
  EXPECT_EQ(dlg.Gadgets().size(), 1u);  // rebuilt, not doubled
  ASSERT_EQ(dlg.OpenCalls().size(), 2u);
  EXPECT_EQ(dlg.OpenCalls()[0].w, 1024);
  EXPECT_TRUE(dlg.OpenCalls()[1].restored);
  EXPECT_TRUE(dlg.Close());
  EXPECT_FALSE(dlg.IsOpen());
}

// Each interface service only increments a counter and keeps the last flags or mode, and Reset
// sets them back to zero.
TEST(Dialogs, InterfaceServicesAreCounted) {
  hostevents::Reset();
  EventAdd();
  EventAdd(EVENT_ANIMATE);
  GeSyncMessage(EVMSG_TIMECHANGED);
  GeShowMouse(MOUSE_BUSY);
  EXPECT_EQ(hostevents::EventAddCount(), 2);
  EXPECT_EQ(hostevents::LastEventFlags(), EVENT_ANIMATE);
  EXPECT_EQ(hostevents::SyncMessageCount(EVMSG_TIMECHANGED), 1);
  // Sync messages are counted separately for each message id.
  EXPECT_EQ(hostevents::SyncMessageCount(1), 0);
  EXPECT_EQ(hostevents::ShowMouseCount(), 1);
  EXPECT_EQ(hostevents::LastMouseMode(), MOUSE_BUSY);
  hostevents::Reset();
  EXPECT_EQ(hostevents::EventAddCount(), 0);
}

}  // namespace
