#include "support/Files.h"
