/*
 * Turns each frame's view into one line of JSON and hands it to the file in a single write.
 * TraceWriter::write builds the line in a reused buffer through put_line, which uses the smaller
 * put functions for numbers and bodies and json_string for the figure's name. The first failure is
 * kept in error_; after it write does nothing until open clears it, and close hands the reason
 * back.
 */
#include "capture/trace_writer.h"

#include <cmath>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned min;
  // The lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, and those above 0xF4
  // only codes past U+10FFFF, so they get 0 like a stray continuation byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // The mask keeps the lead byte's payload bits: for n = 3 it is 0x0F, so E2 82 AC gives 2, then
  // 0x82, then 0x20AC.
  unsigned code = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    code = (code << 6) | (t & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 80 with code 0 below its minimum 0x800, and the
  // surrogates, which UTF-8 may not carry.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void put_float(std::string& out, double v) {
  // JSON has no number for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Nine significant digits tell any two 32-bit floats apart, and even -1.23456789e-308 takes only
  // 16 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  out += buf;
}

void put_vector(std::string& out, const Vector& v) {
  out += '[';
  put_float(out, v.x);
  out += ',';
  put_float(out, v.y);
  out += ',';
  put_float(out, v.z);
  out += ']';
}

template <class Body>
void put_body(std::string& out, const Body& b) {
  out += "{\"pos\":";
  put_vector(out, b.Pos);
  out += ",\"rot\":[";
  put_vector(out, b.Rot.M1);
  out += ',';
  put_vector(out, b.Rot.M2);
  out += ',';
  put_vector(out, b.Rot.M3);
  out += "],\"vel\":";
  put_vector(out, b.Vel);
  out += ",\"velang\":";
  put_vector(out, b.VelAng);
  out += '}';
}

void put_line(std::string& out, const FrameView& f) {
  const World& w = f.world;
  out += "{\"frame\":" + std::to_string(f.frame) + ",\"dt\":";
  put_float(out, f.camera.dt);
  out += ",\"figure\":";
  out += json_string(f.figure_name);
  out += ",\"stereo_mode\":" + std::to_string(f.stereo_mode) + ",\"scale\":";
  put_float(out, f.figure.scale);
  out += ",\"lines_to_draw\":" + std::to_string(f.lines_to_draw) + ",\"eye_distance\":";
  put_float(out, w.eye_distance);
  out += ",\"aspectratio\":";
  put_float(out, w.aspectratio);
  out += ",\"camera\":";
  put_body(out, f.camera);
  out += ",\"box\":";
  put_body(out, f.box);
  // Slot 0, and the slot between two passes, are written by no pass.
  const int n = f.figure.n_point;
  const bool two_passes = f.stereo_mode == SM_STEREO_COLOR || f.stereo_mode == SM_STEREO_LENS;
  out += ",\"points\":[";
  for (int i = 0; i < w.world_point_index; ++i) {
    if (i) out += ',';
    // The null keeps later entries at their slot's position: with n = 8 and two passes, elements 0
    // and 9 are null and slot 10 is still element 10.
    if (i == 0 || (two_passes && i == n + 1)) {
      out += "null";
    } else {
      out += '[' + std::to_string(w.point_x[i]) + ',' + std::to_string(w.point_y[i]) + ']';
    }
  }
  out += "],\"lines\":[";
  for (int i = 0; i < w.world_line_index; ++i) {
    if (i) out += ',';
    out += '[' + std::to_string(w.wline_from[i]) + ',' + std::to_string(w.wline_to[i]) + ']';
  }
  out += "]}\n";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += char(c);
    } else if (const size_t n = utf8_length(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
    ++i;
  }
  return out + '"';
}

TraceWriter::~TraceWriter() {
  std::string ignored;
  close(&ignored);
}

bool TraceWriter::open(const std::string& path, std::string* why) {
  if (!file_.open(path, why)) return false;
  error_.clear();
  lines_ = 0;
  line_.reserve(1 << 16);
  return true;
}

void TraceWriter::write(const FrameView& f) {
  if (!file_.is_open() || !error_.empty()) return;
  line_.clear();
  put_line(line_, f);
  if (file_.write(line_.data(), line_.size())) {
    ++lines_;
    return;
  }
  error_ = file_.error() + ", at frame " + std::to_string(f.frame);
}

bool TraceWriter::close(std::string* why) {
  std::string closing;
  if (file_.is_open() && !file_.close(&closing) && error_.empty()) error_ = closing;
  if (error_.empty()) return true;
  *why = error_;
  return false;
}
