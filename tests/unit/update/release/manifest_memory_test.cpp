// The manifest reader's memory: a manifest of the largest size the check
// accepts, nested as deep as the reader allows, must cost no more than a few
// times its own size to read. Allocation is counted by replacing the global
// operator new of this test program, so the figure is exact and does not
// depend on the machine.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "update/check/check.h"
#include "update/release/manifest.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted(void* p) {
  if (!p)
    return p;
  const std::size_t now = g_live += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void* allocate(std::size_t n) {
  return counted(std::malloc(n ? n : 1));
}

void* allocate(std::size_t n, std::align_val_t align) {
  const auto a = std::max(static_cast<std::size_t>(align), sizeof(void*));
  void* p = nullptr;
  if (posix_memalign(&p, a, n ? n : 1) != 0)
    return nullptr;
  return counted(p);
}

void release(void* p) {
  if (!p)
    return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

} // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocate(n, a))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, a);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}

namespace zv::update {
namespace {

constexpr std::size_t MiB = 1u << 20;
constexpr char HEAD[] =
    R"({"version":"0.6.0","url":"https://u.test/a.tar.gz","signature":"s","extra":)";

// Pads `text` to `size` bytes by putting spaces where whitespace is allowed:
// before the last closing brace.
std::string padded(std::string text, std::size_t size) {
  EXPECT_LE(text.size(), size);
  text.insert(text.size() - 1, size - text.size(), ' ');
  return text;
}

// Members nested to the reader's depth limit, each level holding an equal
// share of the text in a string: the shape that made a tree reader copy
// every level into the one above.
std::string deep_strings(std::size_t size) {
  const std::size_t levels = MAX_JSON_DEPTH - 1; // the root object is one level
  const std::size_t chunk = (size - 200 - levels * 13) / levels;
  std::string text = HEAD;
  for (std::size_t i = 0; i < levels; ++i)
    text += R"({"s":")" + std::string(chunk, 'x') + R"(","n":)";
  text += "null";
  text += std::string(levels, '}');
  return padded(text + "}", size);
}

// Tiny values deep down, where a tree costs many times the text per value.
std::string deep_small_values(std::size_t size) {
  std::string text = HEAD;
  for (std::size_t i = 0; i < MAX_JSON_DEPTH - 2; ++i)
    text += "[";
  const std::size_t count = (size - text.size() - MAX_JSON_DEPTH - 16) / 3;
  for (std::size_t i = 0; i < count; ++i)
    text += i ? ",{}" : "{} ";
  text += std::string(MAX_JSON_DEPTH - 2, ']');
  return padded(text + "}", size);
}

// One field the manifest keeps, as large as the whole text.
std::string huge_notes(std::size_t size) {
  std::string text = R"({"version":"0.6.0","url":"https://u.test/a","signature":"s","notes":")";
  text += std::string(size - text.size() - 2, 'n');
  return text + "\"}";
}

// Many platform entries, every one of which the manifest keeps.
std::string many_platforms(std::size_t size) {
  std::string text = R"({"version":"0.6.0","platforms":{)";
  for (std::size_t i = 0; text.size() < size - 100; ++i) {
    text += (i ? "," : "") + std::string("\"p") + std::to_string(i) +
            R"(":{"url":"https://u.test/","signature":"s"})";
  }
  return padded(text + "}}", size);
}

TEST(ManifestMemory, ALargestManifestAtTheDepthLimitCostsAFewTimesItsSize) {
  // The largest manifest the check accepts, in the shape that made a tree
  // reader copy every level into the one above; then smaller manifests of
  // other shapes, whose cost per byte does not depend on their size (the
  // reader is slow under the sanitizers, so they are kept small).
  const std::tuple<const char*, std::string (*)(std::size_t), std::size_t> shapes[] = {
      {"deep strings", deep_strings, MAX_MANIFEST_BYTES},
      {"deep small values", deep_small_values, 4 * MiB},
      {"huge notes", huge_notes, 4 * MiB},
      {"many platforms", many_platforms, 2 * MiB},
  };
  for (const auto& [name, make, size] : shapes) {
    const std::string text = make(size);
    ASSERT_EQ(text.size(), size) << name;
    const std::size_t before = g_live.load();
    g_peak = before;
    auto document = parse_manifest(text);
    const std::size_t added = g_peak.load() - before;
    ASSERT_TRUE(document) << name << ": " << document.error().message;
    ASSERT_TRUE(document->manifest) << name << ": " << document->manifest.error().message;
    EXPECT_LE(added, 4 * size) << name << ": " << added / MiB << " MiB for a " << size / MiB
                               << " MiB manifest";
  }
}

} // namespace
} // namespace zv::update
