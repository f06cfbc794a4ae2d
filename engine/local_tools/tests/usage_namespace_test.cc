#include "engine/local_tools/usage_namespace.h"
