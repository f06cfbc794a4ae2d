#include "engine/usage/usage_cache_storage.h"
