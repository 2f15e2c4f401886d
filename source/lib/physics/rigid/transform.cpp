// Rigid transforms.
#include "lib/physics/rigid/transform.h"
