#include "engine/usage/usage_accounting.h"
