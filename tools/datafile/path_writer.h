// The writer's view of a path asset: one record of the PATH chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

struct PathPointDef {
  float x = 0.0f;
  float y = 0.0f;
  float speed = 100.0f;  // percent of the follower's path speed
};

struct PathDef {
  std::string name;
  bool empty = false;  // written as a 0 offset: the index has no path
  bool smooth = false;
  bool closed = true;
  int32_t precision = 4;
  std::vector<PathPointDef> points;
};

namespace detail {
class Builder;
// The PATH chunk: u32 count, count u32 record offsets (0: no path); record:
// name, kind (1 smooth), closed, precision, N, N points of x, y, speed.
bool WritePaths(Builder& b, const std::vector<PathDef>& paths, std::string* error);
}  // namespace detail

}  // namespace zqdata
