// Output files of the host program (scenes, CSV tables): written whole or not
// at all.
#pragma once

#include <cstdio>
#include <string>

namespace hostoutput {

// Writes into a uniquely named temporary beside the destination and renames
// it over the destination on Commit, so that a failed or abandoned write
// leaves an existing file as it was and no stray file behind. An existing
// destination that is not a regular file (a link, a device, a folder) is
// refused, unless devices are allowed: then a character device or a pipe is
// written in place, also through a link to one (/dev/null, a named pipe), and
// /dev/stdout and /dev/stderr are the program's own streams wherever they
// lead; every write is checked.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Abandons an uncommitted file.
  ~OutputFile();

  // False with the reason in error when the destination cannot be written:
  // also when it is a file the run reads or one another output of the run
  // goes to (OutputRefusal). what names the output for the messages that
  // refuse another one over it ("the table").
  bool Open(const std::string& path, bool allow_devices, std::string* error, const std::string& what = "a file");
  // The stream to write to while open.
  std::FILE* Stream() const { return file_; }
  // Flushes, checks every write so far, closes and puts the file in place.
  bool Commit(std::string* error);
  // Closes and removes the temporary; the destination stays as it was.
  void Abandon();

 private:
  std::string shown_, path_, tmp_;  // the name given, the file written
  std::FILE* file_ = nullptr;
  bool in_place_ = false;
  bool noted_ = false;  // recorded as an output of the run (NoteOutput)
};

// The files the run reads (its scene files, its script, its answers): none
// of them is ever an output, so that a table or a save cannot replace the
// script that asked for it; and the files it writes: one output a file, so
// that one output never silently replaces another. Paths are compared
// through links, and by name for a file not made yet.
//
// NoteInput records a file the run reads (what: "the script"); the text of
// its refusal when an output of the run is being written there (the read
// would take what that output replaces), else empty. A file a plug-in reads
// carries its kind (the file type it was opened as): the plug-in's Save of
// that kind over it is the plug-in's own file written again, as Save over
// the open scene is. InputAt tells what the file at path is, or empty when
// the run reads no such file.
std::string NoteInput(const std::string& path, const std::string& what, const std::string& kind = std::string());
std::string InputAt(const std::string& path);
// What output of the run goes to path ("the table"), or empty; WritingTo
// whether it is still being written (not yet in place).
std::string OutputAt(const std::string& path);
bool WritingTo(const std::string& path);
// Why an output (what: "the table", "a scene") cannot go to path ("it is
// the script", "this run writes the table there already"), or empty when it
// can: an output the run has put in place may be written again by one of
// its kind (a scene saved again), never by another kind, and never a table.
// OutputFile and the plug-ins' file writes ask it.
inline const char* const kTable = "the table";
inline const char* const kScene = "a scene";
inline const char* const kPicture = "a picture";
// kind: the plug-in file kind an output is written as (see NoteInput).
std::string OutputRefusal(const std::string& path, const std::string& what, const std::string& kind = std::string());
// Records an output of the run at path, open until OutputInPlace; an
// output abandoned before it was put in place is forgotten (ForgetOutput).
void NoteOutput(const std::string& path, const std::string& what);
void OutputInPlace(const std::string& path);
void ForgetOutput(const std::string& path);
// The scene file the run has open: the one last loaded, or saved under a
// new name. While a SavingOpenScene lives, an output may go over it (as the
// editor's Save writes over the scene it opened); nothing else ever does.
void SetOpenScene(const std::string& path);
class SavingOpenScene {
 public:
  SavingOpenScene();
  ~SavingOpenScene();
  SavingOpenScene(const SavingOpenScene&) = delete;
  SavingOpenScene& operator=(const SavingOpenScene&) = delete;
};

// Why an output to path could not be written, asked before the work that
// makes it (a bake, the frames before a picture): a folder or another file
// that is not a regular one, a missing folder, one the user may not write to; empty when a file can be made
// there (a device or a pipe, when allowed, is taken as it is). The open
// scene saved through a link to it is judged where the link leads.
std::string DestinationFault(const std::string& path, bool allow_devices);
// A writer of an OutputFile's stream whose write failed tells the cause
// here (errno at the failed call), so that the commit names it rather than
// what later calls left in errno.
void WriteFailed(std::FILE* stream, int err);

// The temporaries behind OutputFile, for other writers that put a file in
// place whole (the plug-ins' file writes): a hidden, uniquely named file
// beside path (its name cut where path's is too long for one) with the mode
// of the file it replaces, or of a new file. Null with the error number in
// err when it cannot be made.
std::FILE* OpenTemporary(const std::string& path, std::string* tmp, int* err);
// Renames a closed temporary over path; on failure it is removed.
bool PutInPlace(const std::string& tmp, const std::string& path, int* err);
// Removes a temporary that is not wanted.
void DropTemporary(const std::string& tmp);
// While a guard is set, PutInPlace asks it first: when it answers false the
// temporary is removed and the destination stays as it was (error EINTR).
// Null removes it. A program that stops on request sets one for outputs a
// stop must leave unwritten.
void SetPlacementGuard(bool (*keep)());
// Whether the guard set would refuse to put a file in place now: a long
// write asks between its pieces and stops early.
bool StopAsked();
// Removes every temporary not yet put in place. Safe in a signal handler: a
// program ended by a signal leaves no hidden file behind.
void RemoveTemporaries();

// Writes text to path through an OutputFile (no devices), in pieces: a
// placement guard that answers false between two of them abandons the
// write (error EINTR).
bool WriteWhole(const std::string& path, const std::string& text, std::string* error,
                const std::string& what = "a file");

}  // namespace hostoutput
