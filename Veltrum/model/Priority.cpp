#include "model/Priority.h"
