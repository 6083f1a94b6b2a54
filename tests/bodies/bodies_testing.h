// A clean key table and time step around each body test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/keyb.h"
#include "render/world.h"
#include "tests/math/math_testing.h"

class BodyTest : public testing::Test {
 protected:
  void SetUp() override {
    release_all();
    extern_dt = 0.01f;
  }
  void TearDown() override {
    release_all();
    extern_dt = 0.0f;
  }

  static void release_all() {
    for (auto& k : key) k = 0;
  }
  // Exactly these keys held.
  static void hold(const std::vector<int>& codes) {
    release_all();
    for (int c : codes) key[c] = 1;
  }
  static std::string names(const std::vector<int>& codes) {
    std::string s;
    char buf[8];
    for (int c : codes) {
      std::snprintf(buf, sizeof buf, "%02Xh ", c);
      s += buf;
    }
    return s.empty() ? "no key" : s;
  }
};

// The factor by which a step of dt keeps the velocities.
inline float friction_of(float dt) {
  const float f = static_cast<float>(1 - static_cast<double>(dt) / 10.0);
  return f < 0 ? 0 : f;
}

inline Vector column(const Matrix33& m, int j) {
  if (j == 0) return Vector(m.M1.x, m.M2.x, m.M3.x);
  if (j == 1) return Vector(m.M1.y, m.M2.y, m.M3.y);
  return Vector(m.M1.z, m.M2.z, m.M3.z);
}

inline Matrix33 rotation(const Vector& pos_ang) {
  Matrix33 r;
  r.RotationMatrix(pos_ang);
  return r;
}
