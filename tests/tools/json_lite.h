// Just enough JSON to read the recorder's traces back in tests.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Parses a JSON text into a tree of values that tests then walk with the index operators.
// JsonReader goes through the text once, calling itself for nested values and moving one shared
// position forward. Malformed input that it detects and lookups that find nothing are reported by
// exceptions.
struct Json {
  enum Kind { null, number, string, array, object } kind = null;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // Throws for a missing key and for a value that is not an object, whose fields are empty.
  const Json& operator[](const std::string& k) const {
    auto it = fields.find(k);
    if (it == fields.end()) throw std::runtime_error("no field " + k);
    return it->second;
  }
  const Json& operator[](size_t i) const { return items.at(i); }
  // Gives 0 for numbers, strings and null, which have no fields.
  size_t size() const { return kind == array ? items.size() : fields.size(); }
};

class JsonReader {
public:
  // Keeps only a reference, so the text must outlive the reader.
  explicit JsonReader(const std::string& text) : s_(text) {}
  // Good for one call: the position stays at the end, so a second call throws "unexpected end".
  Json read() {
    Json v = value();
    skip();
    if (p_ != s_.size()) throw std::runtime_error("trailing text");
    return v;
  }

private:
  void skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  // Skips white space first, so on return p_ is at the character given back.
  char peek() {
    skip();
    if (p_ >= s_.size()) throw std::runtime_error("unexpected end");
    return s_[p_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(p_));
    ++p_;
  }
  Json value() {
    Json v;
    char c = peek();
    if (c == '{') {
      v.kind = Json::object;
      ++p_;
      // An empty object is handled before the loop, which demands a key each time round; a comma
      // before the closing brace therefore throws.
      if (peek() == '}') {
        ++p_;
        return v;
      }
      for (;;) {
        Json k = value();
        expect(':');
        // When a key is repeated, the last value wins.
        v.fields[k.str] = value();
        if (peek() == ',') {
          ++p_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::array;
      ++p_;
      if (peek() == ']') {
        ++p_;
        return v;
      }
      for (;;) {
        v.items.push_back(value());
        if (peek() == ',') {
          ++p_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::string;
      ++p_;
      while (p_ < s_.size() && s_[p_] != '"') v.str += s_[p_++];
      ++p_;
      return v;
    }
    if (s_.compare(p_, 4, "null") == 0) {
      p_ += 4;
      return v;
    }
    char* end;
    v.kind = Json::number;
    v.num = std::strtod(s_.c_str() + p_, &end);
    // strtod leaves end at the start when it finds no number, so true and false are refused here.
    if (end == s_.c_str() + p_) throw std::runtime_error("bad value at " + std::to_string(p_));
    p_ = size_t(end - s_.c_str());
    return v;
  }
  const std::string& s_;
  size_t p_ = 0;
};
