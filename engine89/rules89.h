// The rules of classification version 8.9 (RUM formats "007" and "008").
#pragma once

#include "engine/version_rules.h"

namespace vq89 {

extern const vq9::VersionRules kVersion89Rules;

}  // namespace vq89
