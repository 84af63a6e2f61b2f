#include "src/wx/WxToolkit.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace qiro::mfc::wxb {

namespace {

// GTK's functions from the process (wx brought GTK in; its headers are not
// needed for these few).
struct Gtk {
  using GetPair = void (*)(void*, int*, int*);
  using SetPair = void (*)(void*, int, int);
  GetPair getSizeRequest = reinterpret_cast<GetPair>(dlsym(RTLD_DEFAULT, "gtk_widget_get_size_request"));
  SetPair setSizeRequest = reinterpret_cast<SetPair>(dlsym(RTLD_DEFAULT, "gtk_widget_set_size_request"));
  GetPair preferredWidth = reinterpret_cast<GetPair>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
  GetPair preferredHeight = reinterpret_cast<GetPair>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height"));
  bool Found() const { return getSizeRequest && setSizeRequest && preferredWidth && preferredHeight; }
};

const Gtk& TheGtk() {
  static const Gtk gtk;
  return gtk;
}

}  // namespace

wxSize ToolkitLeastSize(wxWindow* window) {
  const Gtk& gtk = TheGtk();
  void* widget = window ? window->GetHandle() : nullptr;
  if (!widget || !gtk.Found()) return wxSize(0, 0);
  // wx sets its size as the widget's size request, which GTK's minimum
  // includes: without it the minimum is the widget's own.
  int width = -1, height = -1;
  gtk.getSizeRequest(widget, &width, &height);
  gtk.setSizeRequest(widget, -1, -1);
  int leastWidth = 0, leastHeight = 0;
  gtk.preferredWidth(widget, &leastWidth, nullptr);
  gtk.preferredHeight(widget, &leastHeight, nullptr);
  gtk.setSizeRequest(widget, width, height);
  return wxSize(leastWidth, leastHeight);
}

}  // namespace qiro::mfc::wxb
