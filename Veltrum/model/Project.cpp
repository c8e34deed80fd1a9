#include "model/Project.h"
