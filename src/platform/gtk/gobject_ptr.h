#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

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

// Owns one reference to a GLib value that is not a GObject (a boxed or
// reference-counted type with an unref or free function of its own) and
// releases it when it goes away. Move-only: the types differ in how they
// would be shared.
template <typename T, void (*Release)(T*)> class GLibPtr {
public:
  GLibPtr() = default;
  // Takes over a reference the caller already holds.
  explicit GLibPtr(T* value) : m_value(value) {}
  GLibPtr(GLibPtr&& other) noexcept : m_value(std::exchange(other.m_value, nullptr)) {}
  GLibPtr& operator=(GLibPtr&& other) noexcept {
    std::swap(m_value, other.m_value);
    return *this;
  }
  GLibPtr(const GLibPtr&) = delete;
  GLibPtr& operator=(const GLibPtr&) = delete;
  ~GLibPtr() {
    if (m_value)
      Release(m_value);
  }

  T* get() const { return m_value; }
  T* operator->() const { return m_value; }
  explicit operator bool() const { return m_value != nullptr; }
  // Where a GLib call stores a new value (a GError** argument); the owner
  // must be empty.
  T** out() { return &m_value; }
  // Gives the reference up without releasing it.
  T* release() { return std::exchange(m_value, nullptr); }

private:
  T* m_value = nullptr;
};

using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GErrorPtr = GLibPtr<GError, g_error_free>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;
using UserScriptPtr = GLibPtr<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyPtr = GLibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// Owns memory from g_malloc and frees it with g_free.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

} // namespace zv::platform::gtk
