// The collision and placement queries scripts use to find instances by shape
// and position, and the movement helpers built on them. The built-in
// wrappers resolve self (-1) and other (-2) to instance ids before calling.
//
// A target is -3 (every instance), an instance id (100000 and above) or an
// object index (its instances and those of its descendants). Destroyed,
// deactivated and deferred-destroy instances are never found. Without a
// current room nothing is found (place_empty and place_free answer true).
//
// The _list forms append every match, in visit order, to the vector given;
// with a vector they return the first match, without one they stop at it.
//
// Main thread only; a visit step runs no script code, so queries never nest.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
struct CObject;

using CollisionResults = std::vector<CInstance*>;

// --- Target resolution ------------------------------------------------------------------
enum CollisionTargetMode : int32_t {
  COLLISION_TARGET_NOTHING = -1,  // nothing can match
  COLLISION_TARGET_TREE = 1,      // search the collision tree
  COLLISION_TARGET_DIRECT = 2,    // visit the candidates one by one
};
// How to search for a target; puts the target's instances into the tree the
// first time an object (or, for -3, every object) is asked for. *object gets
// the target's object record, null when there is none.
int32_t Collision_ResolveTarget(int32_t target, CObject** object);

// Rollback sessions: managed instances join (include) or leave (exclude) the
// collision tree, which is rebuilt.
void Collision_IncludeManagedInstances();
void Collision_ExcludeManagedInstances();

// --- Shapes -----------------------------------------------------------------------------
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CollisionResults* list);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe, CollisionResults* list);
// The ellipse inscribed in the box (x1, y1)-(x2, y2).
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CollisionResults* list);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, CollisionResults* list);

// --- Placing and positions --------------------------------------------------------------
// The instances self would meet at (x, y); never self.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, CollisionResults* list);
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
// True when self at (x, y) meets no instance of the target.
bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// True when self at (x, y) meets no solid instance.
bool Command_PlaceFree(CInstance* self, float x, float y);
// The instances whose mask covers the point (always precise).
CInstance* Command_InstancePosition(float x, float y, int32_t target, CollisionResults* list);
bool Command_PositionMeeting(float x, float y, int32_t target);

// --- Finding and counting ---------------------------------------------------------------
// By squared distance from the point to the instance position; the first of
// equal candidates wins; an instance id target finds nothing.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
int32_t Command_InstanceNumber(int32_t target);

// --- Movement helpers --------------------------------------------------------------------
// all: free means place_empty against every instance; else place_free.
void Command_MoveBounce(CInstance* self, bool advanced, bool all);
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
