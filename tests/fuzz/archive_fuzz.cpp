// Feeds update archives to the installer's unpacking step, into a scratch
// folder. The first byte picks what the rest is: 0 the archive as the update
// service would send it (gzip of a tar), 1 a tar that is gzip-compressed here
// first, so that the fuzzer can change tar headers directly.
//
// Beside the extraction folder lie a folder that must stay empty, and inside
// it a symbolic link to that folder, as though left there before: whatever
// the archive holds, nothing may be written outside the extraction folder.

#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "update/install/extract.h"

namespace fs = std::filesystem;

namespace {

std::string gzip(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One scratch folder per fuzzing process, removed at its end.
struct Scratch {
  fs::path base;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "zv-archive-fuzz-XXXXXX").string();
    if (!::mkdtemp(t.data()))
      std::abort();
    base = t;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  if (size == 0 || size > (1u << 20))
    return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string archive = data[0] % 2 == 0 ? std::string(rest) : gzip(rest);

  const fs::path dest = scratch.base / "dest";
  const fs::path outside = scratch.base / "outside";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::remove_all(outside, ec);
  fs::create_directory(dest);
  fs::create_directory(outside);
  fs::create_directory_symlink("../outside", dest / "pre");

  (void)zv::update::extract_bundle(archive, dest);

  // The archive may replace or remove "pre", but never write through it, nor
  // through a link of its own, nor beside the extraction folder.
  if (!fs::is_empty(outside))
    std::abort();
  for (const auto& entry : fs::directory_iterator(scratch.base)) {
    const auto name = entry.path().filename();
    if (name != "dest" && name != "outside")
      std::abort();
  }
  fs::remove_all(dest, ec);
  return 0;
}
