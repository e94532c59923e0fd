// Kept apart from the host's other code: the system headers of Windows
// define macros that clash with the host interface's names.
#include "library.h"

#include <algorithm>

#include <cstdint>
#include <fstream>

namespace {
// Little- or big-endian unsigned fields of a file, read where they stand;
// fields past the end read 0 (the caller checks the sizes first).
struct Bytes {
  std::ifstream& in;
  std::uint64_t size = 0;
  bool big = false;
  bool Has(std::uint64_t at, std::uint64_t len) const { return at <= size && len <= size - at; }
  std::uint64_t Read(std::uint64_t at, int len) const {
    unsigned char b[8] = {};
    if (len > 8 || !Has(at, static_cast<std::uint64_t>(len))) return 0;
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(b), len)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < len; ++i) v = (v << 8) | b[big ? i : len - 1 - i];
    return v;
  }
};

// The end of the furthest part the headers name, or the place of a header
// the file does not hold.
std::uint64_t ElfEnd(const Bytes& f) {
  const bool wide = f.Read(4, 1) == 2;
  const int word = wide ? 8 : 4;
  const std::uint64_t header = wide ? 64 : 52;
  if (!f.Has(0, header)) return header;
  const std::uint64_t phoff = f.Read(wide ? 32 : 28, word), shoff = f.Read(wide ? 40 : 32, word);
  const std::uint64_t phsize = f.Read(wide ? 54 : 42, 2), phnum = f.Read(wide ? 56 : 44, 2);
  const std::uint64_t shsize = f.Read(wide ? 58 : 46, 2), shnum = f.Read(wide ? 60 : 48, 2);
  std::uint64_t end = header;
  // Offsets near the top of the range stand for a file no disk holds.
  const auto reach = [&end](std::uint64_t at, std::uint64_t len) {
    end = std::max(end, at > UINT64_MAX - len ? UINT64_MAX : at + len);
  };
  reach(phoff, phsize * phnum);
  if (!f.Has(phoff, phsize * phnum)) return end;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + i * phsize;
    // p_offset and p_filesz: after p_type (and p_flags in the wide form).
    reach(f.Read(h + (wide ? 8 : 4), word), f.Read(h + (wide ? 32 : 16), word));
  }
  if (shoff == 0) return end;
  reach(shoff, shsize * shnum);
  if (!f.Has(shoff, shsize * shnum)) return end;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t h = shoff + i * shsize;
    constexpr std::uint64_t kNoBits = 8;  // a section that takes no bytes of the file
    if (f.Read(h + 4, 4) == kNoBits) continue;
    reach(f.Read(h + (wide ? 24 : 16), word), f.Read(h + (wide ? 32 : 20), word));
  }
  return end;
}

std::uint64_t PeEnd(const Bytes& f) {
  if (!f.Has(0, 64)) return 64;
  const std::uint64_t pe = f.Read(60, 4);
  if (!f.Has(pe, 24)) return pe + 24;
  const std::uint64_t sections = f.Read(pe + 6, 2), optional = f.Read(pe + 20, 2);
  const std::uint64_t table = pe + 24 + optional;
  std::uint64_t end = table + 40 * sections;
  if (!f.Has(table, 40 * sections)) return end;
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t h = table + 40 * i;
    end = std::max(end, f.Read(h + 20, 4) + f.Read(h + 16, 4));  // raw data: place and size, 32 bits each
  }
  return end;
}
}  // namespace

bool hostlib::CheckFile(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return true;  // Open says why
  Bytes f{in, static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()))};
  const std::uint64_t magic = f.Read(0, 4);
  std::uint64_t end = 0;
  if (f.Has(0, 6) && magic == 0x464c457f) {  // 0x7f 'E' 'L' 'F', read little-endian
    f.big = f.Read(5, 1) == 2;
    end = ElfEnd(f);
  } else if (f.Has(0, 2) && (magic & 0xffff) == 0x5a4d) {  // "MZ"
    end = PeEnd(f);
  }
  if (end <= f.size) return true;
  if (why)
    *why = "its library " + path + " is damaged: its headers describe " + std::to_string(end) + " bytes, the file holds " +
           std::to_string(f.size);
  return false;
}

#ifdef _WIN32
#include <windows.h>

#include <cstring>

const char* const hostlib::kModuleSuffix = ".dll";

void* hostlib::Open(const std::string& path, std::string* why) {
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle && why) *why = "system error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(handle);
}

void* hostlib::Symbol(void* handle, const char* name) {
  FARPROC fn = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
  void* p = nullptr;
  std::memcpy(&p, &fn, sizeof p);
  return p;
}

void hostlib::Close(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

#else
#include <dlfcn.h>

const char* const hostlib::kModuleSuffix = ".so";

void* hostlib::Open(const std::string& path, std::string* why) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && why) {
    const char* e = dlerror();
    *why = e ? e : "unknown error";
  }
  return handle;
}

void* hostlib::Symbol(void* handle, const char* name) { return dlsym(handle, name); }

void hostlib::Close(void* handle) { dlclose(handle); }
#endif
