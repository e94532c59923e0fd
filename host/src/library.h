// Opening a module's dynamic library, on each platform.
#pragma once

#include <string>

namespace hostlib {
// The file name ending of a module: ".so", or ".dll" on Windows.
extern const char* const kModuleSuffix;
// Whether a module's file holds all its headers describe: an ELF library's
// segments and sections, a Windows library's sections, lie within the file.
// A library cut short would be mapped past its end, and the first read there
// ends the program (SIGBUS) before the loader can report it. False with
// the reason in why; a file of neither format is left to Open.
bool CheckFile(const std::string& path, std::string* why);
// Null on failure, with the system's reason in why.
void* Open(const std::string& path, std::string* why);
void* Symbol(void* handle, const char* name);
void Close(void* handle);
}  // namespace hostlib
