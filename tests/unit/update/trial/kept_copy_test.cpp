#include "update/trial/kept_copy.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "helpers.h"
#include "trial_fixture.h"
#include "update/bundle/bundle_files.h"
#include "update/trial/start_attempts.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

TEST_F(Trial, RollingBackPutsThePreviousBuildBackAndRemembersTheFailure) {
  ASSERT_EQ(trial_of(m_bundle), m_signature);
  auto rolled = roll_back(m_bundle, m_signature, PROGRAM);
  ASSERT_TRUE(rolled) << rolled.error().message;
  EXPECT_EQ(*rolled, RollBack::Done);
  EXPECT_EQ(build(), "old");
  EXPECT_FALSE(fs::exists(kept_copy_path(m_bundle)));
  auto failed = read_failed_record(m_bundle);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->version, "0.6.0");
  EXPECT_EQ(failed->signature_id, signature_id(m_signature));
  // The failed build is gone, and nothing of it waits beside the bundle.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
  // A second process that saw the same failure finds nothing left to do.
  EXPECT_EQ(*roll_back(m_bundle, m_signature, PROGRAM), RollBack::NotNeeded);
  EXPECT_EQ(build(), "old");
}

TEST_F(Trial, AKeptCopyThatCannotRunIsNotPutBack) {
  // What a process of the user could do to the copy: the failed build at
  // least is whole, so it stays.
  fs::remove(kept_copy_path(m_bundle) / "run");
  auto rolled = roll_back(m_bundle, m_signature, PROGRAM);
  ASSERT_FALSE(rolled);
  EXPECT_EQ(rolled.error().message, "the kept build at " + kept_copy_path(m_bundle).string() +
                                        " cannot be put back: the update holds no run");
  EXPECT_EQ(build(), "new");
  EXPECT_FALSE(read_failed_record(m_bundle));
}

TEST_F(Trial, TheShellEndsTheTrialWhenItsMainWindowShows) {
  ASSERT_TRUE(write_attempt(m_record, Attempt{AttemptState::Started, 1, m_signature, m_bundle}));
  note_clean_exit(m_bundle, m_signature, m_record);
  EXPECT_EQ(read_attempt(m_record)->state, AttemptState::Ended);
  // Another trial's end leaves this one alone.
  end_trial(m_bundle, "other");
  EXPECT_TRUE(fs::exists(kept_copy_path(m_bundle)));
  note_revealed(m_bundle, m_signature, m_record);
  EXPECT_EQ(read_attempt(m_record)->state, AttemptState::Revealed);
  EXPECT_FALSE(fs::exists(kept_copy_path(m_bundle)));
  EXPECT_FALSE(trial_of(m_bundle));
  EXPECT_EQ(build(), "new");
  // An end on purpose after the reveal does not undo it.
  note_clean_exit(m_bundle, m_signature, m_record);
  EXPECT_EQ(read_attempt(m_record)->state, AttemptState::Revealed);
}

TEST_F(Trial, InAFolderOnlyRootMayChangeRootIsAskedToPutTheBuildBack) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  // A root-owned install the way a system-wide one has it; a stand-in for
  // pkexec records what it was asked to run.
  ::chmod(m_dir.path().c_str(), 0755);
  const fs::path asked = m_dir / "out/asked";
  fs::create_directories(asked.parent_path());
  ::chmod(asked.parent_path().c_str(), 0777);
  write_file(m_dir / "pkexec", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                   asked.string() + "'\nexit $STATUS\n");
  ::chmod((m_dir / "pkexec").c_str(), 0755);
  struct Case {
    const char* name;
    bool trusted;
    const char* status;
    int exit; // of the child: 0 rolled back as asked, 1 refused, 2 error
  };
  const Case cases[] = {
      {"root puts it back", true, "0", 0},
      {"the password is not given", true, "126", 2},
      {"the kept build is not root's alone", false, "0", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(asked);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("STATUS", c.status, 1);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(10);
      RootRollBack root;
      root.pkexec = (m_dir / "pkexec").string();
      const bool trusted = c.trusted;
      root.check_trusted = [trusted](const fs::path&) -> Status {
        return trusted ? Status{} : make_error("not root's");
      };
      auto rolled = put_previous_back(m_bundle, m_signature, PROGRAM, root);
      // The stand-in changed nothing: the bundle is still on trial.
      ::_exit(!rolled ? 2 : *rolled == RollBack::NotNeeded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit);
    EXPECT_EQ(fs::exists(asked), c.trusted);
    if (c.trusted) {
      EXPECT_EQ(read_file(asked),
                std::string((kept_copy_path(m_bundle) / "run").string() + '\0' + "--roll-back" +
                            '\0' + m_bundle.string() + '\0' + m_signature + '\0'));
    }
    EXPECT_EQ(build(), "new");
  }
}

TEST_F(Trial, InRootsFolderTheFirstRevealEndsTheTrialForGood) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  // The bundle as root's helper installs it: root's folder, and a ticket.
  ::chmod(m_dir.path().c_str(), 0755);
  ASSERT_TRUE(seal_trial(m_bundle));
  struct stat ticket {
  }, seal{};
  ASSERT_EQ(::stat((m_bundle / TRIAL_TICKET).c_str(), &ticket), 0);
  ASSERT_EQ(::stat((m_bundle / TRIAL_SEAL).c_str(), &seal), 0);
  EXPECT_EQ(ticket.st_mode & 07777, 0622u);
  EXPECT_EQ(seal.st_mode & 07777, 0600u);
  EXPECT_TRUE(trial_still_sealed(m_bundle));
  EXPECT_EQ(trial_of(m_bundle), m_signature);

  // A user's start shows the main window; then the user tries to make the
  // ticket look sealed again.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(10);
    if (::access((m_bundle / TRIAL_TICKET).c_str(), R_OK) == 0 ||
        ::access((m_bundle / TRIAL_SEAL).c_str(), R_OK) == 0)
      ::_exit(11);
    end_trial(m_bundle, m_signature);
    if (trial_of(m_bundle))
      ::_exit(12);
    std::FILE* f = std::fopen((m_bundle / TRIAL_TICKET).c_str(), "w");
    if (!f || std::fputs(std::string(64, '0').c_str(), f) < 0 || std::fclose(f) != 0)
      ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The user's launcher may think the trial open again; root does not, and
  // its kept copy stays until the next update replaces it.
  EXPECT_FALSE(trial_still_sealed(m_bundle));
  EXPECT_TRUE(fs::is_directory(kept_copy_path(m_bundle)));
  EXPECT_EQ(build(), "new");
  // A ticket laid by anyone but root is none of root's.
  fs::remove(m_bundle / TRIAL_TICKET);
  fs::remove(m_bundle / TRIAL_SEAL);
  ASSERT_TRUE(seal_trial(m_bundle));
  ASSERT_EQ(::chown((m_bundle / TRIAL_TICKET).c_str(), 65534, 65534), 0);
  EXPECT_FALSE(trial_still_sealed(m_bundle));
}

} // namespace
} // namespace zv::update
