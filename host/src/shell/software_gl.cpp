// The display's EGL device, asked whether it is a software renderer. Compositing pages through a software GL
// costs several times the CPU of painting them without GL (a start of the workspace: about 7 s of CPU against
// 3 s under Xvfb), so the shell turns the web view's GPU compositing off there.
#include "shell/software_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <string_view>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace lumatrope {
namespace {

bool hasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  for (std::string_view rest = list; !rest.empty();) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

EGLDisplay platformDisplay(GdkDisplay* display) {
  if (GDK_IS_X11_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
  }
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  return EGL_NO_DISPLAY;
}

}  // namespace

bool softwareGlOnly(GdkDisplay* display) {
  if (!display) return false;
  if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_query")) return false;
  const auto queryDisplay =
      reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  const auto queryDevice =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!queryDisplay || !queryDevice) return false;
  const EGLDisplay egl = platformDisplay(display);
  // Left initialised: the web engine opens this same display next, and terminating it would unload the driver
  // only for the engine to load it again.
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return false;
  EGLAttrib device = 0;
  if (!queryDisplay(egl, EGL_DEVICE_EXT, &device) || !device) return false;
  return hasExtension(queryDevice(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS), "EGL_MESA_device_software");
}

}  // namespace lumatrope
