// Tcl C API calls: objects, conversions, evaluation, variables and C++-backed commands.
#include "window/tcl_bridge.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <exception>

#include "window/script_library.h"

namespace tessivo::tcl {

namespace {

// Tcl's "utf-8" encoding, looked up once; the window thread is the only user.
Tcl_Encoding utf8_encoding() {
  static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

// Owns a Tcl_DString.
class DString {
 public:
  DString() { Tcl_DStringInit(&value_); }
  DString(const DString&) = delete;
  DString& operator=(const DString&) = delete;
  ~DString() { Tcl_DStringFree(&value_); }
  Tcl_DString* get() { return &value_; }
  std::string str() {
    return std::string(Tcl_DStringValue(&value_),
                       static_cast<std::size_t>(Tcl_DStringLength(&value_)));
  }

 private:
  Tcl_DString value_{};
};

int checked_length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX / 4)) throw TclError("text too long for Tcl");
  return static_cast<int>(size);
}

// Data behind one C++-backed command; freed by Tcl when the command is deleted.
struct CommandData {
  std::string name;
  ValueCommand body;
};

int command_trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* command = static_cast<CommandData*>(data);
  try {
    std::vector<Obj> args;
    args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
    for (int i = 1; i < objc; ++i) args.emplace_back(objv[i]);
    const Obj result = command->body(args);
    if (result) Tcl_SetObjResult(interp, result.get());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessivo: %s: %s\n", command->name.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "tessivo: %s: unknown error\n", command->name.c_str());
  }
  return TCL_OK;
}

void delete_command(ClientData data) { delete static_cast<CommandData*>(data); }

}  // namespace

Obj::Obj(Tcl_Obj* obj) : obj_(obj) {
  if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
}

Obj::Obj(const Obj& other) : Obj(other.obj_) {}

Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }

Obj& Obj::operator=(const Obj& other) {
  Obj copy(other);
  std::swap(obj_, copy.obj_);
  return *this;
}

Obj& Obj::operator=(Obj&& other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}

Obj::~Obj() {
  if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
}

Obj Obj::text(std::string_view text) {
  DString internal;
  Tcl_ExternalToUtfDString(utf8_encoding(), text.data(), checked_length(text.size()),
                           internal.get());
  return Obj(Tcl_NewStringObj(Tcl_DStringValue(internal.get()), Tcl_DStringLength(internal.get())));
}

Obj Obj::integer(std::int64_t value) { return Obj(Tcl_NewWideIntObj(value)); }

Obj Obj::boolean(bool value) { return Obj(Tcl_NewBooleanObj(value ? 1 : 0)); }

Obj Obj::list(std::span<const Obj> items) {
  Obj out(Tcl_NewListObj(0, nullptr));
  for (const Obj& item : items) Tcl_ListObjAppendElement(nullptr, out.get(), item.get());
  return out;
}

Obj Obj::list(std::initializer_list<Obj> items) {
  return list(std::span<const Obj>(items.begin(), items.size()));
}

std::string Obj::utf8() const {
  if (obj_ == nullptr) return {};
  int length = 0;
  const char* internal = Tcl_GetStringFromObj(obj_, &length);
  DString external;
  Tcl_UtfToExternalDString(utf8_encoding(), internal, length, external.get());
  return external.str();
}

std::unique_ptr<Interp> Interp::create_with_tk(const char* argv0, std::string& error) {
  Tcl_FindExecutable(argv0);
  const std::optional<std::string> library = bundled_script_library();
  if (library) {
    // Tcl looked for its encodings before it could know where the program keeps them; point it
    // there and load the system encoding again.
    const Obj encodings = Obj::list({Obj::text(*library + "/tcl8.6/encoding")});
    Tcl_SetEncodingSearchPath(encodings.get());
    Tcl_SetSystemEncoding(nullptr, nullptr);
  }
  Tcl_Interp* raw = Tcl_CreateInterp();
  Tcl_Preserve(raw);
  std::unique_ptr<Interp> interp(new Interp(raw));
  // Tk names the application and its window class after argv0 ("tessivo", "Tessivo").
  interp->set_var("argv0", Obj::text(argv0));
  interp->set_var("argv", Obj::text(""));
  interp->set_var("argc", Obj::integer(0));
  if (library) {
    interp->set_var("tcl_library", Obj::text(*library + "/tcl8.6"));
    interp->set_var("tk_library", Obj::text(*library + "/tk8.6"));
  }
  if (Tcl_Init(raw) != TCL_OK || Tk_Init(raw) != TCL_OK) {
    error = Obj(Tcl_GetObjResult(raw)).utf8();
    return nullptr;
  }
  return interp;
}

Interp::~Interp() {
  if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteInterp(interp_);
  Tcl_Release(interp_);
}

void Interp::throw_error() { throw TclError(Obj(Tcl_GetObjResult(interp_)).utf8()); }

Obj Interp::eval(std::span<const Obj> words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& word : words) objv.push_back(word.get());
  if (Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
      TCL_OK) {
    throw_error();
  }
  return Obj(Tcl_GetObjResult(interp_));
}

Obj Interp::eval_constant_script(std::string_view text) {
  if (Tcl_EvalEx(interp_, text.data(), static_cast<int>(text.size()), TCL_EVAL_GLOBAL) != TCL_OK) {
    throw_error();
  }
  return Obj(Tcl_GetObjResult(interp_));
}

void Interp::set_var(std::string_view name, const Obj& value) {
  const Obj key = Obj::text(name);
  if (Tcl_ObjSetVar2(interp_, key.get(), nullptr, value.get(),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw_error();
  }
}

Obj Interp::get_var(std::string_view name) {
  const Obj key = Obj::text(name);
  Tcl_Obj* value = Tcl_ObjGetVar2(interp_, key.get(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw_error();
  return Obj(value);
}

bool Interp::to_bool(const Obj& value) {
  int flag = 0;
  if (Tcl_GetBooleanFromObj(interp_, value.get(), &flag) != TCL_OK) throw_error();
  return flag != 0;
}

std::int64_t Interp::to_int(const Obj& value) {
  Tcl_WideInt number = 0;
  if (Tcl_GetWideIntFromObj(interp_, value.get(), &number) != TCL_OK) throw_error();
  return number;
}

double Interp::to_double(const Obj& value) {
  double number = 0;
  if (Tcl_GetDoubleFromObj(interp_, value.get(), &number) != TCL_OK) throw_error();
  return number;
}

std::vector<Obj> Interp::to_list(const Obj& value) {
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp_, value.get(), &count, &items) != TCL_OK) throw_error();
  return std::vector<Obj>(items, items + count);
}

std::optional<std::vector<Obj>> Interp::try_list(const Obj& value) {
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, value.get(), &count, &items) != TCL_OK) return std::nullopt;
  return std::vector<Obj>(items, items + count);
}

void Interp::create_command(std::string_view name, Command body) {
  create_value_command(name, [body = std::move(body)](Args args) {
    body(args);
    return Obj();
  });
}

void Interp::create_value_command(std::string_view name, ValueCommand body) {
  auto* data = new CommandData{std::string(name), std::move(body)};
  const Obj internal_name = Obj::text(name);
  Tcl_CreateObjCommand(interp_, Tcl_GetString(internal_name.get()), command_trampoline, data,
                       delete_command);
}

void Interp::main_loop() { Tk_MainLoop(); }

}  // namespace tessivo::tcl
