#include "engine/usage/usage_presentation.h"
