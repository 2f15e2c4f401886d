// The query callback of the dynamic AABB tree.
#include "lib/physics/rigid/types.h"
