#pragma once

// The unpacked new build, before it takes the bundle's place: it must be a
// tree that can run, and it gets the bundle's own files.

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace zv::update {

// The files a build's launcher needs beside it: itself, and the libraries it
// loads (the splash, the shell, the privileged helper).
struct ProgramFiles {
  std::string launcher;
  std::vector<std::string> libraries;
};

// Each program file must sit at the top of `dir` as a regular file (not a
// link, not a folder) that its owner may execute. Without them the installed
// application could not start at all.
Status check_program_files(const std::filesystem::path& dir, const ProgramFiles& program);

// Gives an unpacked build the files of a bundle: the marker, and the record
// of the version and signature it was installed from. Records that came in
// the archive are dropped first: what failed on this machine and what this
// bundle was installed from are this machine's to say. With an empty
// signature no release record is written.
Status lay_bundle_files(const std::filesystem::path& dir, const std::string& version,
                        const std::string& signature);

} // namespace zv::update
