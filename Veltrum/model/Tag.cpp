#include "model/Tag.h"
