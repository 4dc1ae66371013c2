#pragma once

// What root may run on the user's behalf: only files the user cannot change.

#include <filesystem>

#include "util/result.h"

namespace zv::update {

// Succeeds when only root can change `path`: it and every folder above it are
// owned by root, are not writable by group or others, and none is a symbolic
// link. Anything else would let a user's process change what root runs.
Status check_root_only(const std::filesystem::path& path);

} // namespace zv::update
