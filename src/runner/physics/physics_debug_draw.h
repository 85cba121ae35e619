// The physics debug renderer: what the library's debug drawing asks for,
// drawn with the runner's primitives in room units (library points divided
// by the world's scale), and the two debug-drawing built-ins.
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

#include "runner/script/builtins.h"

struct CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw {
 public:
  explicit CPhysicsDebugRender(const CPhysicsWorld* world) : world_(world) {}
  void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
  void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

 private:
  static void Use(const b2Color& colour);
  const CPhysicsWorld* world_;
};

// A library colour as the runner's colour word (r | g << 8 | b << 16).
uint32_t PhysicsDebug_Colour(const b2Color& colour);
// The library's draw flags for the script's flag bits.
uint32_t PhysicsDebug_LibraryFlags(uint32_t scriptFlags);

ZQ_BUILTIN(F_PhysicsWorldDrawDebug);
ZQ_BUILTIN(F_PhysicsDrawDebug);
