#include "engine/usage/usage_scan.h"
