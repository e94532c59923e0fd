// Reaches up from the car's parts into the bake built on them.
#pragma once
#include "bake/k.h"
