#pragma once
// Owning holders for GLib objects: one reference each, dropped with the holder.

#include <glib-object.h>
#include <glib.h>
#include <memory>

namespace velmora::platform::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a constructor's result).
template <typename T> GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}
// Adds a reference of its own.
template <typename T> GObjectPtr<T> retain(T* object)
{
    if (object) g_object_ref(object);
    return GObjectPtr<T>(object);
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const
    {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
    void operator()(GVariant* variant) const
    {
        if (variant) g_variant_unref(variant);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

} // namespace velmora::platform::gtk
