#pragma once

// A bundle on trial, for the tests of the kept copy and of the starts of the
// build on trial.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle/bundle_files.h"
#include "update/trial/kept_copy.h"

namespace zv::update::test {

inline const ProgramFiles PROGRAM{"run", {}};

// A build whose launcher runs `script`, and a file that says which build it
// is.
inline void write_build(const fs::path& dir, const std::string& name, const std::string& script) {
  fs::create_directories(dir);
  ASSERT_TRUE(write_bundle_marker(dir));
  write_file(dir / "run", "#!/bin/sh\n" + script + "\n");
  ::chmod((dir / "run").c_str(), 0755);
  write_file(dir / "build", name);
}

// A bundle on trial: the new build in place, the old one kept beside it.
class Trial : public ::testing::Test {
protected:
  void SetUp() override {
    write_build(m_bundle, "new", "exit 0");
    ASSERT_TRUE(write_release_record(m_bundle, ReleaseRecord{"0.6.0", m_signature}));
    // The old build starts by saying so, with its arguments.
    write_build(kept_copy_path(m_bundle), "old",
                "echo \"$@\" > '" + (m_dir / "old started").string() + "'");
  }

  std::string build() const { return read_file(m_bundle / "build"); }

  ScratchDir m_dir;
  fs::path m_bundle = m_dir / "app";
  fs::path m_record = m_dir / "data/.update-trial";
  const std::string m_signature =
      base64_encode("untrusted comment: c\n" + base64_encode(std::string(74, 's')) +
                    "\ntrusted comment: t\n" + base64_encode(std::string(64, 'g')) + "\n");
};

} // namespace zv::update::test
