/*
 * Joins the non-empty title parts with dashes.
 */
#include "app/window_title.h"

std::string window_title(const TitleParts& p) {
  std::string text;
  auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += " - ";
    text += part;
  };
  // Tested here because the prefix would make an empty name non-empty.
  if (!p.failed.empty()) add("cannot open " + p.failed);
  add(p.figure);
  add(p.view);
  add(std::to_string(p.lines) + (p.lines == 1 ? " line" : " lines"));
  return text;
}
