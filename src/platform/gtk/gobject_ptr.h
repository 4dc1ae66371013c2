#pragma once

#include <glib-object.h>

#include <utility>

namespace zv::platform::gtk {

// Owns one reference to a GObject and drops it when it goes away.
template <typename T> class GObjectPtr {
public:
  GObjectPtr() = default;
  // Takes over a reference the caller already holds.
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.m_object = object;
    return p;
  }
  // Adds a reference of its own.
  static GObjectPtr ref(T* object) {
    if (object)
      g_object_ref(object);
    return adopt(object);
  }
  GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
    if (m_object)
      g_object_ref(m_object);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~GObjectPtr() {
    if (m_object)
      g_object_unref(m_object);
  }

  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

private:
  T* m_object = nullptr;
};

// Owns memory from g_malloc and frees it with g_free.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

} // namespace zv::platform::gtk
