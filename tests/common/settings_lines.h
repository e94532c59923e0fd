// Editing a car settings file's text (lines ending in CR LF) as a user would
// in an editor, for the tests that spoil one line and load the file.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace settingslines {

// The text with the line starting with key replaced by with (or dropped when
// with is null).
inline std::string ReplaceLine(const std::string& text, const std::string& key, const char* with) {
  const size_t at = text.find("\r\n" + key);
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return text;
  const size_t end = text.find("\r\n", at + 2);
  return text.substr(0, at + 2) + (with ? std::string(with) + "\r\n" : std::string()) + text.substr(end + 2);
}

}  // namespace settingslines
