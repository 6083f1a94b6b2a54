#include "import/model_axes.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "import/file_extension.h"

namespace model_import {

namespace {

constexpr Direction kPlusY{1, 1}, kPlusZ{2, 1}, kMinusY{1, -1}, kMinusZ{2, -1};

bool valid(const Direction& d) {
  return d.axis >= 0 && d.axis < 3 && (d.sign == 1 || d.sign == -1);
}

Direction opposite(Direction d) { return {d.axis, -d.sign}; }

// A whole number under `key`, in whichever type the reader stored it.
bool metadata_number(const aiMetadata& metadata, const char* key, int* out) {
  const aiMetadataEntry* entry = nullptr;
  for (unsigned i = 0; i < metadata.mNumProperties && entry == nullptr; ++i)
    if (metadata.mKeys != nullptr && metadata.mValues != nullptr &&
        std::strcmp(metadata.mKeys[i].C_Str(), key) == 0)
      entry = &metadata.mValues[i];
  if (entry == nullptr || entry->mData == nullptr) return false;
  double value;
  switch (entry->mType) {
    case AI_INT32:
      value = *static_cast<const int32_t*>(entry->mData);
      break;
    case AI_UINT64:
      value = double(*static_cast<const uint64_t*>(entry->mData));
      break;
    case AI_FLOAT:
      value = *static_cast<const float*>(entry->mData);
      break;
    case AI_DOUBLE:
      value = *static_cast<const double*>(entry->mData);
      break;
    default:
      return false;
  }
  if (!(std::fabs(value) <= 16) || value != std::trunc(value)) return false;
  *out = int(value);
  return true;
}

// The file's own word; false when it says nothing, or nothing sound (an
// axis out of range, the front along the up).
bool axes_from_metadata(const aiMetadata* metadata, Model* model) {
  if (metadata == nullptr) return false;
  int up = 0, front = 0, up_sign = 1, front_sign = 1;
  if (!metadata_number(*metadata, "UpAxis", &up) ||
      !metadata_number(*metadata, "FrontAxis", &front))
    return false;
  metadata_number(*metadata, "UpAxisSign", &up_sign);
  metadata_number(*metadata, "FrontAxisSign", &front_sign);
  const Direction u{up, up_sign < 0 ? -1 : 1}, f{front, front_sign < 0 ? -1 : 1};
  if (!valid(u) || !valid(f) || u.axis == f.axis) return false;
  model->up = u;
  model->front = f;
  return true;
}

// Without its dot, as the formats' customs are listed.
std::string extension(const std::string& path) {
  const std::string ext = file_extension(path);
  return ext.empty() ? ext : ext.substr(1);
}

// The coordinate along `d`; 0 - c, which is exact, so that a zero never
// turns into -0 in the figure file.
float along(const Vector& p, Direction d) {
  const float c = d.axis == 0 ? p.x : d.axis == 1 ? p.y : p.z;
  return d.sign > 0 ? c : 0.0f - c;
}

}  // namespace

bool parse_direction(const std::string& text, Direction* direction) {
  if (text.size() != 2 || (text[0] != '+' && text[0] != '-')) return false;
  const char axis = char(std::toupper(static_cast<unsigned char>(text[1])));
  if (axis < 'X' || axis > 'Z') return false;
  *direction = Direction{axis - 'X', text[0] == '+' ? 1 : -1};
  return true;
}

std::string direction_name(Direction direction) {
  return std::string(direction.sign < 0 ? "-" : "+") + char('X' + direction.axis);
}

void find_model_axes(const std::string& path, const aiMetadata* metadata, Model* model) {
  if (axes_from_metadata(metadata, model)) return;
  const std::string ext = extension(path);
  // Collada and 3DS files the reader has already turned to Y up.
  const bool z_up = ext == "stl" || ext == "3mf" || ext == "amf" || ext == "ply" || ext == "off" ||
                    ext == "blend";
  model->up = z_up ? kPlusZ : kPlusY;
  model->front = z_up ? kMinusY : kPlusZ;
}

Axes upright_axes(const Model& model, const std::optional<Direction>& new_up) {
  Axes axes{model.up, model.front};
  if (!valid(axes.up) || !valid(axes.front) || axes.up.axis == axes.front.axis)
    axes = {kPlusY, kMinusZ};
  if (!new_up || !valid(*new_up)) return axes;
  const Direction up = *new_up;
  if (up.axis == axes.front.axis) {
    // The quarter turn that takes the old up to the new one takes the new
    // one to the old up's opposite: the front follows it.
    axes.front = up == axes.front ? opposite(axes.up) : axes.up;
  }
  axes.up = up;
  return axes;
}

void turn_upright(const Axes& axes, std::vector<Vector>* points) {
  // The right of one who faces the front, up x front, goes to the screen's
  // right, -X.
  const Direction u = axes.up, f = axes.front;
  const int r_axis = 3 - u.axis - f.axis;
  // The sign of e_u x e_f along e_r: +1 for the axes in cyclic order.
  const int cyclic = (u.axis + 1) % 3 == f.axis ? 1 : -1;
  const Direction right{r_axis, cyclic * u.sign * f.sign};
  for (Vector& p : *points)
    p = Vector(along(p, opposite(right)), along(p, u), along(p, opposite(f)));
}

}  // namespace model_import
