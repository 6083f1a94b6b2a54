// Inside the import room: which way a model stands, and the turn that puts
// it upright in front of the viewer.
#pragma once

#include <string>
#include <vector>

#include "import/model_import.h"
#include "math/vector.h"

struct aiMetadata;

namespace model_import {

// The model's up and front from the scene's metadata (UpAxis, UpAxisSign,
// FrontAxis, FrontAxisSign, as FBX gives them), or else from the file's
// kind: glTF by its definition, the formats of CAD, 3-D printing and
// Blender Z up with the front at -Y, the rest Y up with the front at +Z.
void find_model_axes(const std::string& path, const aiMetadata* metadata, Model* model);

// The up and front the turn starts from: the model's, or with `new_up` that
// up and a front across it.
struct Axes {
  Direction up, front;
};
Axes upright_axes(const Model& model, const std::optional<Direction>& new_up);

// The viewer's first picture looks at the figure along +Z from its -Z side,
// with +Y up on the screen and -X to the right. The turn takes the up to
// +Y and the front to -Z. It only moves and negates coordinates, so it is
// exact and centring or scaling gives the same before or after it.
void turn_upright(const Axes& axes, std::vector<Vector>* points);

}  // namespace model_import
