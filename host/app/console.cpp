/*
 * Shapes what simhost prints: text is shortened and made printable line by line with its breaks
 * kept, failures go to the error output, and messages can begin with the scene's name.
 */
#include "console.h"

#include <cstdio>
#include <string>

#include "host_services.h"

namespace simhost {

std::string Printed(const std::string& lines) {
  const std::string text = hostlog::Shortened(lines);
  std::string out;
  // Each piece between newlines is made printable on its own, so the newlines themselves are kept
  // as they are.
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    out += hostlog::Printable(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    out += '\n';
    at = end + 1;
  }
}

int Fail(const std::string& msg) {
  hostlog::FlushOutput();  // a pending "repeated" count belongs before this line
  std::fprintf(stderr, "simhost: %s\n", Printed(msg).c_str());
  return 1;
}

std::string g_scene;
std::string InScene() { return g_scene.empty() ? std::string() : g_scene + ": "; }

}  // namespace simhost
