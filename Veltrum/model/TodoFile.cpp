#include "model/TodoFile.h"
