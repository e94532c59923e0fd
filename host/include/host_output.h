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

  // False with the reason in error when the destination cannot be written.
  bool Open(const std::string& path, bool allow_devices, std::string* error);
  // The stream to write to while open.
  std::FILE* Stream() const { return file_; }
  // Flushes, checks every write so far, closes and puts the file in place.
  bool Commit(std::string* error);
  // Closes and removes the temporary; the destination stays as it was.
  void Abandon();

 private:
  std::string path_, tmp_;
  std::FILE* file_ = nullptr;
  bool in_place_ = false;
};

// The files the run reads (its scene files, its script, its answers): none
// of them is ever an output, so that a table or a save cannot replace the
// script that asked for it. NoteInput records one (what: "the script");
// InputAt tells what the file at path is, through links too, or empty when
// the run reads no such file. OutputFile and the plug-ins' file writes
// refuse them.
void NoteInput(const std::string& path, const std::string& what);
std::string InputAt(const std::string& path);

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

// Writes text to path through an OutputFile (no devices).
bool WriteWhole(const std::string& path, const std::string& text, std::string* error);

}  // namespace hostoutput
