// Debug drawing of the physics world: the library's own debug drawing turned
// into the runner's primitives in room units (physics_world_draw_debug), and
// the outline of one instance's body with its joints (physics_draw_debug).
#include "runner/physics/physics_debug_draw.h"

#include "runner/graphics/primitives.h"
#include "runner/physics/physics_joints.h"
#include "runner/physics/physics_world.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"

namespace {

constexpr const char* kNoWorld = "The current room does not have a physics world representation";

// The length of the axes a transform is drawn with, in metres.
constexpr float kAxisLength = 0.4f;

}  // namespace

uint32_t PhysicsDebug_Colour(const b2Color& colour) {
  // Truncated to the low byte: a component of exactly 1.0 gives 0.
  auto byte = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 256.0f)) & 0xFFu; };
  return byte(colour.r) | byte(colour.g) << 8 | byte(colour.b) << 16;
}

void CPhysicsDebugRender::Use(const b2Color& colour) { Draw_SetColour(PhysicsDebug_Colour(colour)); }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
  Use(colour);
  const float k = 1.0f / world_->scale;
  for (int32 i = 0; i < count; ++i) {
    const b2Vec2& p = vertices[i];
    const b2Vec2& q = vertices[(i + 1) % count];
    Draw_Line(p.x * k, p.y * k, q.x * k, q.y * k);
  }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
  Use(colour);
  const float k = 1.0f / world_->scale;
  for (int32 i = 1; i + 1 < count; ++i)
    Draw_Triangle(vertices[0].x * k, vertices[0].y * k, vertices[i].x * k, vertices[i].y * k,
                  vertices[i + 1].x * k, vertices[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) {
  Use(colour);
  const float k = 1.0f / world_->scale;
  Draw_Ellipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k, (centre.y + radius) * k,
               true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour) {
  Use(colour);
  const float k = 1.0f / world_->scale;
  Draw_Ellipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k, (centre.y + radius) * k,
               false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
  Use(colour);
  const float k = 1.0f / world_->scale;
  Draw_Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
  const float k = 1.0f / world_->scale;
  const b2Vec2 p = xf.p;
  const b2Vec2 x = p + kAxisLength * xf.q.GetXAxis();
  const b2Vec2 y = p + kAxisLength * xf.q.GetYAxis();
  Draw_SetColour(0x0000FF);  // red
  Draw_Line(p.x * k, p.y * k, x.x * k, x.y * k);
  Draw_SetColour(0xFF0000);  // blue
  Draw_Line(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour) {
  Use(colour);
  const float k = 1.0f / world_->scale;
  Draw_Point(p.x * k, p.y * k);
}

uint32_t PhysicsDebug_LibraryFlags(uint32_t scriptFlags) {
  struct Bit {
    uint32_t script;
    uint32_t library;
  };
  static constexpr Bit kBits[] = {{1, b2Draw::e_shapeBit},
                                  {2, b2Draw::e_jointBit},
                                  {4, b2Draw::e_centerOfMassBit},
                                  {8, b2Draw::e_aabbBit},
                                  {64, b2Draw::e_pairBit}};
  uint32_t flags = 0;
  for (const Bit& bit : kBits)
    if ((scriptFlags & bit.script) != 0) flags |= bit.library;
  return flags;
}

void CPhysicsWorld::DrawDebug(uint32_t scriptFlags) {
  if (world == nullptr) return;
  // The renderer carries flags only while it draws.
  CPhysicsDebugRender renderer(this);
  renderer.SetFlags(PhysicsDebug_LibraryFlags(scriptFlags));
  world->SetDebugDraw(&renderer);
  world->DebugDraw();
  world->SetDebugDraw(nullptr);
}

void CPhysicsObject::DrawDebug(float k) const {
  const b2Transform& xf = body->GetTransform();
  for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_circle) {
      const auto* circle = static_cast<const b2CircleShape*>(shape);
      const b2Vec2 c = b2Mul(xf, circle->m_p);
      const float r = circle->m_radius;
      Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
    } else if (shape->GetType() == b2Shape::e_polygon) {
      const auto* polygon = static_cast<const b2PolygonShape*>(shape);
      const int32 n = polygon->m_count;
      for (int32 i = 0; i < n; ++i) {
        const b2Vec2 p = b2Mul(xf, polygon->m_vertices[i]);
        const b2Vec2 q = b2Mul(xf, polygon->m_vertices[(i + 1) % n]);
        Draw_Line(p.x * k, p.y * k, q.x * k, q.y * k);
      }
    }
    // Edges and chains are not drawn.
  }
  for (const b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) {
    b2Joint* joint = edge->joint;
    const CPhysicsJoint* record = CPhysicsJoint_FindByLibraryJoint(joint);
    const int32_t kind = record != nullptr ? record->kind : 0;
    const b2Vec2 a = k * joint->GetAnchorA();
    const b2Vec2 b = k * joint->GetAnchorB();
    switch (kind) {
      case kJointRevolute:
        Draw_Line(a.x - 2, a.y - 2, a.x + 2, a.y + 2);
        Draw_Line(a.x - 2, a.y + 2, a.x + 2, a.y - 2);
        break;
      case kJointPrismatic: {
        const b2Vec2 origin = k * body->GetPosition();
        Draw_Line(a.x, a.y, origin.x, origin.y);
        break;
      }
      case kJointDistance: Draw_Line(a.x, a.y, b.x, b.y); break;
      case kJointPulley: {
        const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
        const bool isA = joint->GetBodyA() == body;
        const b2Vec2 own = isA ? a : b;
        const b2Vec2 ground = k * (isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB());
        const b2Vec2 groundA = k * pulley->GetGroundAnchorA();
        const b2Vec2 groundB = k * pulley->GetGroundAnchorB();
        Draw_Line(own.x, own.y, ground.x, ground.y);
        Draw_Line(groundA.x, groundA.y, groundB.x, groundB.y);
        break;
      }
      default: break;
    }
  }
}

// --- Built-ins ------------------------------------------------------------------------------------

ZQ_BUILTIN(F_PhysicsWorldDrawDebug) {
  builtin::FixedArgs<1> a(args, argc);
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (world == nullptr) {
    Error_Report("%s", kNoWorld);
    return;
  }
  world->DrawDebug(Arg_GetUInt32(a.get(), 0));
}

ZQ_BUILTIN(F_PhysicsDrawDebug) {
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (world == nullptr) {
    Error_Report("%s", kNoWorld);
    return;
  }
  CInstance* instance = self != nullptr && Object_IsInstance(Self_AsObject(self)) ? self : nullptr;
  if (instance != nullptr && instance->physicsBody != nullptr) instance->physicsBody->DrawDebug(1.0f / world->scale);
}
