#include "engine/usage/native_usage_cache.h"
