// The drop target on Windows: an OLE drop target of our own on the window of each registered
// widget, taking the file list (CF_HDROP) that Explorer offers, and that Wine makes of an XDND
// drop.
#include <windows.h>
// After <windows.h>, whose types they use.
#include <ole2.h>
#include <shellapi.h>
#include <tk.h>
#include <tkPlatDecls.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/path_terms.h"
#include "window/drop_target.h"

namespace tessivo {

namespace {

using tcl::Obj;

FORMATETC file_list_format() {
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

bool offers_file_list(IDataObject* data) {
  FORMATETC format = file_list_format();
  return data != nullptr && data->QueryGetData(&format) == S_OK;
}

// Releases a storage medium obtained from IDataObject::GetData.
class Medium {
 public:
  Medium() = default;
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;
  ~Medium() {
    if (held_) ReleaseStgMedium(&medium_);
  }
  // Asks `data` for its file list. False when it has none.
  bool get(IDataObject* data) {
    FORMATETC format = file_list_format();
    held_ = data->GetData(&format, &medium_) == S_OK;
    return held_ && medium_.tymed == TYMED_HGLOBAL && medium_.hGlobal != nullptr;
  }
  HDROP drop() const { return static_cast<HDROP>(medium_.hGlobal); }

 private:
  STGMEDIUM medium_{};
  bool held_ = false;
};

// The names in `data`'s file list as Tcl words, in order. A name with no UTF-8 form (a lone
// surrogate) is left out with a line on standard error. Empty when there is no file list.
std::vector<Obj> dropped_names(IDataObject* data) {
  Medium medium;
  if (!medium.get(data)) return {};
  std::vector<Obj> names;
  const UINT count = DragQueryFileW(medium.drop(), 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(medium.drop(), i, nullptr, 0);
    std::wstring name(length, L'\0');
    if (length == 0 || DragQueryFileW(medium.drop(), i, name.data(), length + 1) != length) {
      continue;
    }
    try {
      names.push_back(Obj::text(path_to_utf8(std::filesystem::path(name))));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tessivo: a dropped name has no UTF-8 form: %s\n", error.what());
    }
  }
  return names;
}

// The OLE drop target of one widget. It takes only file lists, answers with a copy (the files
// are only named, never moved) and hands the names to `::tessivo::on_drop`.
//
// References: one is held from registration until the widget's window is destroyed, when the
// registration is revoked (OLE drops its own) and that one released; the object deletes itself
// when the last goes. OLE calls it only on the window thread (an apartment-threaded object), and
// no exception leaves a method.
//
// COM interfaces have no virtual destructor; the object is deleted only by its own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DropTarget final : public IDropTarget {
 public:
  DropTarget(tcl::Interp& interp, HWND window) : interp_(interp), window_(window) {}
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // Registers with OLE. False (nothing registered) when OLE refuses the window.
  bool register_window() {
    registered_ = RegisterDragDrop(window_, this) == S_OK;
    return registered_;
  }

  // Ends the registration; called once, when the widget's window is destroyed.
  void revoke() {
    if (registered_) RevokeDragDrop(window_);
    registered_ = false;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                      DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    accepts_ = offers_file_list(data);
    *effect = answer(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD /*keys*/, POINTL /*point*/, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = answer(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    accepts_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                 DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    accepts_ = offers_file_list(data);
    *effect = answer(*effect);
    if (!accepts_) return S_OK;
    accepts_ = false;
    // The handler may destroy the widget, and with it the registration's reference.
    AddRef();
    try {
      const std::vector<Obj> names = dropped_names(data);
      interp_.call("::tessivo::on_drop", Obj::list(names));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tessivo: drop not taken: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "tessivo: drop not taken\n");
    }
    Release();
    return S_OK;
  }

 private:
  ~DropTarget() = default;

  // A copy when the data is a file list and the source allows copying; nothing otherwise.
  DWORD answer(DWORD allowed) const {
    return accepts_ && (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  tcl::Interp& interp_;
  const HWND window_;
  ULONG references_ = 1;
  bool registered_ = false;
  bool accepts_ = false;
};
#pragma GCC diagnostic pop

// Tk calls this for the structure events of a registered widget's window; its destruction ends
// the registration (before Tk destroys the window itself) and releases the target.
void on_structure_event(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  auto* target = static_cast<DropTarget*>(data);
  target->revoke();
  target->Release();
}

}  // namespace

bool load_drop_support(tcl::Interp& /*interp*/) {
  // Once per thread, never undone: every interpreter made on the thread may register targets,
  // and OleUninitialize would tear down OLE under targets still in place.
  static thread_local const bool ready = [] {
    const HRESULT result = OleInitialize(nullptr);
    return result == S_OK || result == S_FALSE;
  }();
  return ready;
}

bool register_drop_target(tcl::Interp& interp, const std::string& widget) {
  Tcl_Interp* raw = interp.raw();
  const Tk_Window main = Tk_MainWindow(raw);
  if (main == nullptr) return false;
  const Tk_Window tkwin = Tk_NameToWindow(raw, widget.c_str(), main);
  if (tkwin == nullptr) {
    Tcl_ResetResult(raw);
    return false;
  }
  Tk_MakeWindowExist(tkwin);
  const HWND window = Tk_GetHWND(Tk_WindowId(tkwin));
  if (window == nullptr) return false;
  auto* target = new (std::nothrow) DropTarget(interp, window);
  if (target == nullptr) return false;
  if (!target->register_window()) {
    target->Release();
    return false;
  }
  Tk_CreateEventHandler(tkwin, StructureNotifyMask, on_structure_event, target);
  return true;
}

}  // namespace tessivo
