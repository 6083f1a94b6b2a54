// Reading a model through Assimp: the scene's node tree is walked with every
// node's whole transform, and each of its meshes becomes one part.
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <cctype>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "import/contained_io.h"
#include "import/file_extension.h"
#include "import/header_check.h"
#include "import/model_axes.h"
#include "import/model_import.h"
#include "host/limits.h"
#include "import/stl_reader.h"
#include "platform/palette.h"

namespace model_import {

namespace {

// The reader's own steps, where it tells them; many readers tell only the
// start and the end of the file.
class ReadProgress : public Assimp::ProgressHandler {
 public:
  explicit ReadProgress(Progress progress) : progress_(std::move(progress)) {}
  bool Update(float) override { return true; }
  void UpdateFileRead(int step, int steps) override {
    if (steps > 0) progress_(Stage::reading, std::clamp(double(step) / double(steps), 0.0, 1.0));
  }
  void UpdatePostProcess(int, int) override {}

 private:
  Progress progress_;
};

// A colour the model gave, or -1: the material the library makes for a
// file or a part without one (named by the library, or not at all) carries
// no colour of the model's own.
int material_colour(const aiScene& scene, unsigned index) {
  if (index >= scene.mNumMaterials || scene.mMaterials[index] == nullptr) return -1;
  const aiMaterial& material = *scene.mMaterials[index];
  aiString name;
  if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
      std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME)
    return -1;
  aiColor4D diffuse;
  if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) return -1;
  return nearest_palette_colour(diffuse.r, diffuse.g, diffuse.b);
}

void add_part(const aiScene& scene, const aiMesh& mesh, const aiMatrix4x4& transform,
              Model* model) {
  if (mesh.mVertices == nullptr) return;
  MeshPart part;
  part.colour = material_colour(scene, mesh.mMaterialIndex);
  part.positions.reserve(mesh.mNumVertices);
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    const aiVector3D p = transform * mesh.mVertices[i];
    part.positions.emplace_back(p.x, p.y, p.z);
  }
  if (mesh.mFaces != nullptr) {
    part.face_sizes.reserve(mesh.mNumFaces);
    part.indices.reserve(size_t(mesh.mNumFaces) * 3);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mIndices == nullptr) continue;
      part.face_sizes.push_back(face.mNumIndices);
      part.indices.insert(part.indices.end(), face.mIndices, face.mIndices + face.mNumIndices);
    }
  }
  model->parts.push_back(std::move(part));
}

}  // namespace

int nearest_palette_colour(float r, float g, float b) {
  int best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (int c = 0; c < 16; ++c) {
    const Rgb& p = kDefaultPalette[c];
    const double dr = double(std::clamp(r, 0.0f, 1.0f)) * 255.0 - p.r;
    const double dg = double(std::clamp(g, 0.0f, 1.0f)) * 255.0 - p.g;
    const double db = double(std::clamp(b, 0.0f, 1.0f)) * 255.0 - p.b;
    const double d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

std::vector<std::string> model_extensions() {
  Assimp::Importer importer;
  std::string list;  // "*.3ds;*.obj;..."
  importer.GetExtensionList(list);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string ext = list.substr(start, end - start);
    if (ext.rfind("*", 0) == 0) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (!ext.empty()) out.push_back(ext);
    start = end + 1;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool is_model_file(const std::string& path) {
  const std::string ext = file_extension(path);
  if (ext.empty()) return false;
  if (ext == ".dta") return false;
  static const std::vector<std::string> known = model_extensions();
  return std::binary_search(known.begin(), known.end(), ext);
}

int default_memory_limit_mb() {
  const uint64_t half = physical_memory() / 2 / (1 << 20);
  return half == 0 || half > 4096 ? 4096 : int(half);
}

bool read_model(const std::string& path, Model* model, std::string* error,
                const Progress& progress) {
  if (!check_model_file(path, error)) return false;
  switch (read_binary_stl(path, model, error)) {
    case StlRead::read:
      find_model_axes(path, nullptr, model);
      return true;
    case StlRead::failed:
      return false;
    case StlRead::other:
      break;
  }
  Assimp::Importer importer;
  ContainedIO* io = new ContainedIO(path);  // the importer's to delete
  importer.SetIOHandler(io);
  if (progress) importer.SetProgressHandler(new ReadProgress(progress));  // the importer owns it
  // No triangulation: the edge list wants the polygons as the file has them.
  // No validation either: it refuses a whole file for one empty part; the
  // builder checks every index itself.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!io->refused().empty()) {
    *error = "it refers to " + io->refused() + ", outside the model's folder";
    return false;
  }
  if (scene == nullptr) {
    *error = importer.GetErrorString();
    // The library catches what its readers throw: running out is ours to say.
    if (error->find("bad_alloc") != std::string::npos) throw std::bad_alloc();
    if (error->empty()) *error = "not a model this program reads";
    return false;
  }
  model->parts.clear();
  if (scene->mRootNode == nullptr) {
    *error = "the model has no scene";
    return false;
  }
  // Depth first, without recursion: a file may nest its nodes deeply.
  struct Pending {
    const aiNode* node;
    aiMatrix4x4 transform;
    int depth;
  };
  std::vector<Pending> pending{{scene->mRootNode, scene->mRootNode->mTransformation, 0}};
  while (!pending.empty()) {
    auto [node, transform, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxNodeDepth) {
      model->parts.clear();
      *error = "its node tree is deeper than " + std::to_string(kMaxNodeDepth) + " levels";
      return false;
    }
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const unsigned m = node->mMeshes[i];
      if (m < scene->mNumMeshes && scene->mMeshes[m] != nullptr)
        add_part(*scene, *scene->mMeshes[m], transform, model);
    }
    for (unsigned i = node->mNumChildren; i-- > 0;) {
      const aiNode* child = node->mChildren[i];
      if (child != nullptr)
        pending.push_back({child, transform * child->mTransformation, depth + 1});
    }
  }
  find_model_axes(path, scene->mMetaData, model);
  return true;
}

}  // namespace model_import
