/*
 * Reads the archive's headers one after another, checks each entry against the limits, and hands
 * it to write_entry, which splits the path, gets the parent folder from ParentCache and creates
 * the file, folder or link relative to that open handle. File contents are pulled from the same
 * reader, so they must be taken before the next header is asked for. Folder modes and times
 * collect in a list shared by the whole run, and apply_deferred sets them after the last entry.
 * The first failure ends the run, and whatever was unpacked by then stays in the directory for the
 * caller to deal with.
 */
#include "update/install/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "util/unique_fd.h"

namespace zv::update {
namespace {

// The modes a bundle's files and folders may have: nothing writable by group
// or others, no set-user-id, set-group-id or sticky bit.
constexpr mode_t BUNDLE_MODE_MASK = 0755;

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Serves error messages only; the system calls work on a directory handle and a single name. With
// {"a", "b", "c"} and a count of 2 it gives "a/b", and a count of 0 gives "." for the root.
std::string join(const std::vector<std::string>& comps, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i)
      out += '/';
    out += comps[i];
  }
  return out.empty() ? "." : out;
}

// The default for err is errno as it stands at the call; a caller that refuses something without a
// failed system call passes the code itself, as remove_existing does with EISDIR.
Error os_error(const std::string& what, const std::string& path, int err = errno) {
  return make_error(what + " " + path + ": " + std::strerror(err));
}

Error damaged(const std::string& why) {
  return make_error("the update archive is damaged: " + why);
}

// Opens the directory `comps[0..count)` below root, one component at a time
// and never following a symbolic link; missing directories are created when
// asked to.
Result<UniqueFd> open_dir(int root, const std::vector<std::string>& comps, std::size_t count,
                          bool create) {
  // A duplicate gives the result a descriptor separate from root, which the caller goes on using;
  // with a count of 0 the duplicate itself is the answer.
  UniqueFd current(::dup(root));
  if (current.get() < 0)
    return os_error("failed to open", ".");
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = comps[i].c_str();
    // O_NOFOLLOW guards only the last component of a path, which is why each component is opened
    // on its own, relative to the one before.
    int fd = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is no failure here: the name may have appeared since the first open, and the second
      // open, with the same flags, decides whether it is a real directory.
      if (::mkdirat(current.get(), name, BUNDLE_MODE_MASK) != 0 && errno != EEXIST) {
        return os_error("failed to create directory", join(comps, i + 1));
      }
      fd = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // A symbolic link or a plain file in the middle of the path ends up here, so it is reported
      // as a fault of the archive and not of the system.
      if (errno == ELOOP || errno == ENOTDIR) {
        return damaged("the path " + join(comps, count) + " passes through " + join(comps, i + 1) +
                       ", which is not a directory");
      }
      return os_error("failed to open directory", join(comps, i + 1));
    }
    current = UniqueFd(fd);
  }
  return current;
}

// Makes room for a new non-directory entry; an existing directory stays and
// makes the entry fail.
Status remove_existing(int dir, const std::string& name, const std::string& path) {
  struct stat st {};
  // A failed lookup counts as nothing to remove; if something else is wrong, the caller's own
  // create call meets it and reports it.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return {};
  if (S_ISDIR(st.st_mode))
    return os_error("failed to replace", path, EISDIR);
  // Without AT_REMOVEDIR this removes the name itself, so a symbolic link goes and its target
  // stays.
  if (::unlinkat(dir, name.c_str(), 0) != 0)
    return os_error("failed to replace", path);
  return {};
}

// Holds the access time first and the modification time second, the order futimens and utimensat
// expect.
struct Times {
  timespec value[2];
};

std::optional<Times> entry_times(archive_entry* e) {
  if (!archive_entry_mtime_is_set(e))
    return std::nullopt;
  timespec mtime{archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
  // UTIME_OMIT leaves the access time as it is, so only the modification time is changed.
  timespec atime{0, UTIME_OMIT};
  return Times{{atime, mtime}};
}

Status write_file(archive* a, archive_entry* e, int dir, const std::string& name,
                  const std::string& path, mode_t mode) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // O_EXCL makes sure the data goes into a new file, so another hard link to an earlier file of
  // this name keeps its contents. The mode stays 0600 until the contents are complete.
  UniqueFd fd(::openat(dir, name.c_str(), FLAGS, 0600));
  if (fd.get() < 0 && errno == EEXIST) {
    // An earlier entry of the same name is replaced, never written through.
    if (Status s = remove_existing(dir, name, path); !s)
      return s;
    fd = UniqueFd(::openat(dir, name.c_str(), FLAGS, 0600));
  }
  if (fd.get() < 0)
    return os_error("failed to create", path);
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t end = 0;
  while (true) {
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF)
      break;
    // Failed and fatal results lie below ARCHIVE_WARN and stop the extraction; a mere warning lets
    // it go on.
    if (r < ARCHIVE_WARN)
      return damaged(archive_error_string(a) ? archive_error_string(a) : "read error");
    const char* p = static_cast<const char*>(block);
    while (size > 0) {
      // The offset comes from the archive, so gaps between blocks become holes. A short write
      // moves pointer, size and offset on together, and the loop writes the rest.
      ssize_t n = ::pwrite(fd.get(), p, size, offset);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return os_error("failed to write", path);
      }
      p += n;
      size -= static_cast<size_t>(n);
      offset += n;
    }
    // The inner loop has moved offset to the end of this block. If the data ends at 6000 and the
    // stated size is 10000, the ftruncate below extends the file to 10000 with zeros.
    end = std::max(end, offset);
  }
  // A sparse file may end in a hole that no data block covers.
  if (archive_entry_size_is_set(e) && archive_entry_size(e) > end &&
      ::ftruncate(fd.get(), archive_entry_size(e)) != 0) {
    return os_error("failed to write", path);
  }
  // fchmod is not subject to the umask, unlike the mode given to openat. The times come after the
  // last write, which would otherwise replace them with the current time.
  if (::fchmod(fd.get(), mode) != 0)
    return os_error("failed to set permissions of", path);
  if (auto t = entry_times(e); t && ::futimens(fd.get(), t->value) != 0) {
    return os_error("failed to set times of", path);
  }
  return {};
}

// A directory that is already there is kept with its contents, while a file or a link, even one to
// a directory, is replaced by a real directory. The entry's own mode follows later through
// DeferredDir.
Status make_directory(int dir, const std::string& name, const std::string& path) {
  if (::mkdirat(dir, name.c_str(), BUNDLE_MODE_MASK) == 0)
    return {};
  if (errno != EEXIST)
    return os_error("failed to create directory", path);
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return {};
  if (Status s = remove_existing(dir, name, path); !s)
    return s;
  if (::mkdirat(dir, name.c_str(), BUNDLE_MODE_MASK) != 0)
    return os_error("failed to create directory", path);
  return {};
}

// Directory modes and times are applied after every entry is written, so
// that a read-only directory can still receive its contents and writing a
// child does not undo the stored time.
struct DeferredDir {
  // Empty for the extraction directory itself, which open_dir then reaches with a count of 0.
  std::vector<std::string> comps;
  mode_t mode;
  std::optional<Times> times;
};

Status apply_deferred(int root, const std::vector<DeferredDir>& dirs) {
  // Going backwards handles a folder listed after its parent first, so a parent whose mode takes
  // away access does not block the way to it.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    auto fd = open_dir(root, it->comps, it->comps.size(), false);
    if (!fd)
      return fd.error();
    const std::string path = join(it->comps, it->comps.size());
    if (::fchmod(fd->get(), it->mode) != 0)
      return os_error("failed to set permissions of", path);
    if (it->times && ::futimens(fd->get(), it->times->value) != 0) {
      return os_error("failed to set times of", path);
    }
  }
  return {};
}

// The first call yields null when the name cannot be converted to the current locale; the UTF-8
// form is then tried, and null from both is left to the caller.
const char* entry_path(archive_entry* e) {
  const char* p = archive_entry_pathname(e);
  return p ? p : archive_entry_pathname_utf8(e);
}

// The directory the previous entry went into. Entries of one directory come
// together in an archive, so this saves walking the path for most of them. A
// directory never gives way to a link or file (replacing one fails), so the
// open handle keeps meaning the same path.
struct ParentCache {
  std::vector<std::string> comps;
  UniqueFd fd;
  // Needed because empty comps would otherwise match an entry directly below the root before any
  // handle was opened.
  bool valid = false;

  // Expects at least one component, since the count would wrap around on an empty path;
  // write_entry deals with that case first. For {"bin", "tool"} it opens "bin". The descriptor
  // returned still belongs to the cache and holds until a later call opens another folder.
  Result<int> open(int root, const std::vector<std::string>& path) {
    const std::size_t count = path.size() - 1;
    if (valid && comps.size() == count && std::equal(comps.begin(), comps.end(), path.begin())) {
      return fd.get();
    }
    // Cleared before the walk, so that a failed open leaves no match between old components and a
    // handle.
    valid = false;
    auto opened = open_dir(root, path, count, true);
    if (!opened)
      return opened.error();
    fd = std::move(*opened);
    comps.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count));
    valid = true;
    return fd.get();
  }
};

Status write_entry(archive* a, archive_entry* e, int root, std::vector<DeferredDir>& dirs,
                   ParentCache& parents) {
  const char* raw = entry_path(e);
  if (!raw)
    return damaged("an entry has no path");
  auto comps = entry_components(raw);
  if (!comps)
    return comps.error();
  // 0664 becomes 0644 and 04777 becomes 0755.
  const mode_t mode = archive_entry_perm(e) & BUNDLE_MODE_MASK;
  const mode_t type = archive_entry_filetype(e);
  const char* hardlink = archive_entry_hardlink(e);

  if (comps->empty()) {
    if (type != AE_IFDIR || hardlink)
      return damaged("the top-level entry " + std::string(raw) + " is not a directory");
    dirs.push_back(DeferredDir{{}, mode, entry_times(e)});
    return {};
  }
  const std::string path = join(*comps, comps->size());
  auto parent_fd = parents.open(root, *comps);
  if (!parent_fd)
    return parent_fd.error();
  const int parent = *parent_fd;
  const std::string& name = comps->back();

  // Tested before the type, so a hard link entry does not reach write_file whatever type it
  // states. It shares the target's inode, so no mode or time of its own is set.
  if (hardlink) {
    auto target = entry_components(hardlink);
    if (!target)
      return target.error();
    if (target->empty())
      return damaged("the hard link " + path + " names the top-level directory");
    // The target goes through the same path checks as an entry, and nothing is created for it: it
    // must have been unpacked already.
    auto target_dir = open_dir(root, *target, target->size() - 1, false);
    if (!target_dir)
      return target_dir.error();
    if (Status s = remove_existing(parent, name, path); !s)
      return s;
    // With flags of 0, a target that is itself a symbolic link is linked as a link and not
    // followed.
    if (::linkat(target_dir->get(), target->back().c_str(), parent, name.c_str(), 0) != 0) {
      return os_error("failed to create hard link", path);
    }
    return {};
  }
  switch (type) {
  case AE_IFDIR: {
    if (Status s = make_directory(parent, name, path); !s)
      return s;
    dirs.push_back(DeferredDir{*comps, mode, entry_times(e)});
    return {};
  }
  case AE_IFREG:
    return write_file(a, e, parent, name, path, mode);
  case AE_IFLNK: {
    const char* target = archive_entry_symlink(e);
    if (!target)
      target = archive_entry_symlink_utf8(e);
    if (!target)
      return damaged("the symbolic link " + path + " has no target");
    if (Status s = remove_existing(parent, name, path); !s)
      return s;
    // The target text is stored as it stands, and may point anywhere; what keeps later entries
    // from passing through the link is open_dir.
    if (::symlinkat(target, parent, name.c_str()) != 0) {
      return os_error("failed to create symbolic link", path);
    }
    if (auto t = entry_times(e);
        t && ::utimensat(parent, name.c_str(), t->value, AT_SYMLINK_NOFOLLOW) != 0) {
      return os_error("failed to set times of", path);
    }
    return {};
  }
  default:
    // Devices, FIFOs and sockets have no place in an application bundle.
    return damaged("the entry " + path + " has an unsupported type");
  }
}

} // namespace

// Empty and "." components are dropped before the first remaining one is removed, so
// "./App//bin/x" gives {"bin", "x"} and "App/" gives an empty list.
Result<std::vector<std::string>> entry_components(std::string_view entry_path) {
  if (entry_path.empty())
    return damaged("an entry has an empty path");
  if (entry_path.front() == '/') {
    return damaged("the entry " + std::string(entry_path) + " has an absolute path");
  }
  std::vector<std::string> comps;
  std::size_t start = 0;
  while (start <= entry_path.size()) {
    auto slash = entry_path.find('/', start);
    std::string_view comp =
        entry_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Compared as a whole component, so a name such as "..x" is accepted, while ".." is refused
    // even where the path would stay inside.
    if (comp == "..") {
      return damaged("the entry " + std::string(entry_path) + " leaves the bundle directory");
    }
    if (!comp.empty() && comp != ".")
      comps.emplace_back(comp);
    if (slash == std::string_view::npos)
      break;
    start = slash + 1;
  }
  if (!comps.empty())
    comps.erase(comps.begin());
  return comps;
}

Status extract_bundle(std::string_view data, const std::filesystem::path& dir,
                      const ExtractLimits& limits) {
  // Only gzip is a valid outer layer; an uncompressed tar is refused too.
  if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x1F ||
      static_cast<unsigned char>(data[1]) != 0x8B) {
    return damaged("it is not a gzip stream");
  }
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a)
    return make_error("failed to create the archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return damaged(archive_error_string(a.get()) ? archive_error_string(a.get()) : "open failed");
  }
  UniqueFd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0)
    return os_error("failed to open", dir.string());

  std::vector<DeferredDir> dirs;
  ParentCache parents;
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  while (true) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF)
      break;
    if (r < ARCHIVE_WARN) {
      const char* msg = archive_error_string(a.get());
      return damaged(msg ? msg : "read error");
    }
    if (++entries > limits.max_entries) {
      return make_error("the update archive holds more than " + std::to_string(limits.max_entries) +
                        " entries");
    }
    // The stated size counts, before a byte is written: a sparse file's
    // holes take room on many file systems too.
    const auto size = archive_entry_size_is_set(e) && archive_entry_size(e) > 0
                          ? static_cast<std::uint64_t>(archive_entry_size(e))
                          : 0;
    // bytes never exceeds max_bytes, because this test comes before the addition, so the
    // subtraction cannot wrap. With a limit of 100 and 90 used, a size of 20 is more than the 10
    // left and is refused.
    if (size > limits.max_bytes - bytes) {
      return make_error("the update archive unpacks to more than " +
                        std::to_string(limits.max_bytes) + " bytes");
    }
    bytes += size;
    if (Status s = write_entry(a.get(), e, root.get(), dirs, parents); !s)
      return s;
  }
  // An archive without entries would replace the application with nothing.
  if (entries == 0)
    return damaged("it holds no entries");
  return apply_deferred(root.get(), dirs);
}

} // namespace zv::update
