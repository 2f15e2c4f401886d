// Particle collider.
#include "lib/physics/rigid/collider_particle.h"
