#include "model/TodoTask.h"
