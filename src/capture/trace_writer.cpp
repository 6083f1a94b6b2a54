#include "capture/trace_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

void put_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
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
  out += ",\"figure\":\"";
  out += f.figure_name;
  out += "\",\"stereo_mode\":" + std::to_string(f.stereo_mode) + ",\"scale\":";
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

TraceWriter::~TraceWriter() {
  std::string ignored;
  close(&ignored);
}

bool TraceWriter::open(const std::string& path, std::string* why) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    *why = std::strerror(errno);
    return false;
  }
  error_.clear();
  line_.reserve(1 << 16);
  return true;
}

void TraceWriter::write(const FrameView& f) {
  if (!file_ || !error_.empty()) return;
  line_.clear();
  put_line(line_, f);
  if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size())
    error_ = std::string(std::strerror(errno)) + ", at frame " + std::to_string(f.frame);
}

bool TraceWriter::close(std::string* why) {
  if (file_) {
    if ((std::fflush(file_) != 0 || std::ferror(file_)) && error_.empty())
      error_ = std::strerror(errno);
    if (std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
    file_ = nullptr;
  }
  if (error_.empty()) return true;
  *why = error_;
  return false;
}
