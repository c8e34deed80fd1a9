#include "support/Calendar.h"
