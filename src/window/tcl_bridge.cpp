// Tcl C API calls: objects, conversions, evaluation, variables and C++-backed commands.
#include "window/tcl_bridge.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/utf8.h"
#include "window/script_library.h"

namespace tessivo::tcl {

namespace {

// Tcl's "utf-8" encoding, looked up once; the window thread is the only user.
Tcl_Encoding utf8_encoding() {
  // The encoding is never released and lives as long as the process. The first call has to come
  // after Tcl_FindExecutable, which create_with_tk() calls before it converts any text.
  static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

// Owns a Tcl_DString.
class DString {
 public:
  DString() { Tcl_DStringInit(&value_); }
  // A Tcl_DString can point into its own built-in buffer, so a plain copy would point into the
  // source object. Copying is therefore ruled out.
  DString(const DString&) = delete;
  DString& operator=(const DString&) = delete;
  ~DString() { Tcl_DStringFree(&value_); }
  Tcl_DString* get() { return &value_; }
  // Uses the stored length rather than the terminator, so zero bytes inside the text survive.
  std::string str() {
    return std::string(Tcl_DStringValue(&value_),
                       static_cast<std::size_t>(Tcl_DStringLength(&value_)));
  }

 private:
  Tcl_DString value_{};
};

// Tcl 8.6 takes lengths as int. The limit of INT32_MAX / 4 leaves room for text that grows during
// conversion: 536870911 bytes pass and one more throws.
int checked_length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX / 4)) throw TclError("text too long for Tcl");
  return static_cast<int>(size);
}

constexpr const char* WRONG_THREAD =
    "tessivo: the Tcl interpreter was used from a thread other than the one that created it";

// For destructors, which cannot throw: a wrong-thread release is a bug to stop at once.
void abort_unless_on(std::thread::id owner) {
  if (std::this_thread::get_id() == owner) return;
  std::fprintf(stderr, "%s\n", WRONG_THREAD);
  std::abort();
}

// Runs a C++ body called back by Tcl; nothing it throws crosses into Tcl.
template <typename Body>
void guarded(const std::string& name, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessivo: %s: %s\n", name.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "tessivo: %s: unknown error\n", name.c_str());
  }
}

}  // namespace

// Data behind one C++-backed command; freed by Tcl's delete procedure, once, whoever deletes the
// command. `owner` is the token that holds the command, if any. The callback is shared so that
// a command deleted while it runs finishes on its own copy.
struct CommandData {
  struct Callback {
    std::string name;
    ValueCommand body;
  };
  // Shared and const, so a running call can hold the same callback that this struct holds.
  std::shared_ptr<const Callback> callback;
  Tcl_Interp* interp = nullptr;
  Tcl_Command command = nullptr;
  std::thread::id thread;
  // Points back to the token's current address, so each move of a CommandToken has to update it.
  CommandToken* owner = nullptr;

  static int trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Takes its own share before the body runs. The body may delete the command and with it
    // `data`, so `data` is not used after this line.
    const std::shared_ptr<const Callback> callback = static_cast<CommandData*>(data)->callback;
    guarded(callback->name, [&] {
      std::vector<Obj> args;
      args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
      // objv[0] is the command name and is skipped: for `cmd a b`, objc is 3 and the body receives
      // the two arguments a and b.
      for (int i = 1; i < objc; ++i) args.emplace_back(objv[i]);
      const Obj result = callback->body(args);
      if (result) Tcl_SetObjResult(interp, result.get());
    });
    // Success is reported even when the body threw. The calling script carries on, and the error
    // appears only on stderr.
    return TCL_OK;
  }

  static void deleted(ClientData data) {
    auto* command = static_cast<CommandData*>(data);
    // Clearing the owner's pointer turns its later reset() into a no-op, so a command deleted by a
    // script or along with its interpreter is not deleted twice.
    if (command->owner != nullptr) command->owner->data_ = nullptr;
    delete command;
  }
};

// Data behind one pending timer; owned by its Timer. `token` is null once it fired or was
// cancelled.
struct TimerData {
  std::function<void()> body;
  Tcl_TimerToken token = nullptr;
  std::thread::id thread = std::this_thread::get_id();

  static void fired(ClientData data) {
    auto* timer = static_cast<TimerData*>(data);
    // Tcl timers fire once and the handler is already gone by now. Clearing the token first makes
    // pending() false, so neither the body nor a destructor tries to cancel it.
    timer->token = nullptr;
    // The body may destroy the Timer that owns `timer` (by scheduling its successor), so it
    // runs from here and `timer` is not touched again.
    const std::function<void()> body = std::move(timer->body);
    guarded("timer", body);
  }
};

// Data behind one variable trace; owned by its VariableTrace, which removes the trace with it.
struct TraceData {
  std::function<void()> body;
  Tcl_Interp* interp = nullptr;
  Obj name;  // the variable's name in Tcl's internal form, as the trace was set
  std::thread::id thread = std::this_thread::get_id();

  static char* written(ClientData data, Tcl_Interp*, const char*, const char*, int) {
    // A copy, as the body may destroy the trace that holds it.
    const std::function<void()> body = static_cast<TraceData*>(data)->body;
    guarded("variable trace", body);
    return nullptr;
  }

  void remove() {
    // Finds nothing to remove once an unset took the trace away.
    Tcl_UntraceVar2(interp, Tcl_GetString(name.get()), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES,
                    written, this);
  }
};

// `data` must not be null, since it is written through at once.
CommandToken::CommandToken(CommandData* data) : data_(data) { data_->owner = this; }

// Moves the link in both directions. Without the new owner pointer, CommandData::deleted would
// later write into the moved-from token.
CommandToken::CommandToken(CommandToken&& other) noexcept : data_(other.data_) {
  other.data_ = nullptr;
  if (data_ != nullptr) data_->owner = this;
}

CommandToken& CommandToken::operator=(CommandToken&& other) noexcept {
  if (this != &other) {
    // The command held so far is deleted before the other one is taken over; the self-assignment
    // test keeps a token from deleting its own command.
    reset();
    data_ = other.data_;
    other.data_ = nullptr;
    if (data_ != nullptr) data_->owner = this;
  }
  return *this;
}

CommandToken::~CommandToken() { reset(); }

// The thread is checked while the data still exists, because deleting the command frees it. An
// empty token returns early, so repeated calls do nothing.
void CommandToken::reset() {
  if (data_ == nullptr) return;
  abort_unless_on(data_->thread);
  // Tcl calls CommandData::deleted, which frees the data and clears data_.
  Tcl_DeleteCommandFromToken(data_->interp, data_->command);
}

Timer::Timer() = default;
Timer::Timer(std::unique_ptr<TimerData> data) : data_(std::move(data)) {}
Timer::Timer(Timer&& other) noexcept = default;

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // Cancels the old timer while its data is still alive. The assignment below then frees that
    // data, to which Tcl must no longer hold a pointer.
    reset();
    data_ = std::move(other.data_);
  }
  return *this;
}

Timer::~Timer() { reset(); }

// False for an empty Timer and also for one that has fired or been cancelled, although both of
// those still hold their data.
bool Timer::pending() const { return data_ != nullptr && data_->token != nullptr; }

void Timer::reset() {
  if (!pending()) return;
  abort_unless_on(data_->thread);
  Tcl_DeleteTimerHandler(data_->token);
  data_->token = nullptr;
}

VariableTrace::VariableTrace() = default;
VariableTrace::VariableTrace(std::unique_ptr<TraceData> data) : data_(std::move(data)) {}
VariableTrace::VariableTrace(VariableTrace&& other) noexcept = default;

VariableTrace& VariableTrace::operator=(VariableTrace&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::move(other.data_);
  }
  return *this;
}

VariableTrace::~VariableTrace() { reset(); }

void VariableTrace::reset() {
  if (data_ == nullptr) return;
  abort_unless_on(data_->thread);
  data_->remove();
  data_.reset();
}

// Takes a reference of its own. New Tcl objects start with a count of zero, so wrapping one makes
// this Obj its only holder.
Obj::Obj(Tcl_Obj* obj) : obj_(obj) {
  if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
}

Obj::Obj(const Obj& other) : Obj(other.obj_) {}

Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }

// Copying first and swapping afterwards makes self-assignment harmless; the old value is released
// when `copy` goes out of scope.
Obj& Obj::operator=(const Obj& other) {
  Obj copy(other);
  std::swap(obj_, copy.obj_);
  return *this;
}

// The old value moves into `other` and is released when that object is destroyed or reassigned.
Obj& Obj::operator=(Obj&& other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}

Obj::~Obj() {
  if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
}

namespace {

// Whether Tcl's internal form of `text` is `text` itself: valid UTF-8 with no NUL byte and no
// character outside the BMP, which are the only ones Tcl writes differently.
bool same_in_tcl(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte != 0 && byte < 0x80) {
      ++pos;
      continue;
    }
    if (byte == 0) return false;
    const Utf8Sequence sequence = decode_utf8(text, pos);
    if (!sequence.valid || sequence.length > 3) return false;
    pos += sequence.length;
  }
  return true;
}

}  // namespace

Obj Obj::text(std::string_view text) {
  // Most texts need no conversion, which would otherwise cost more than the value itself.
  if (same_in_tcl(text)) return Obj(Tcl_NewStringObj(text.data(), checked_length(text.size())));
  DString internal;
  Tcl_ExternalToUtfDString(utf8_encoding(), text.data(), checked_length(text.size()),
                           internal.get());
  return Obj(Tcl_NewStringObj(Tcl_DStringValue(internal.get()), Tcl_DStringLength(internal.get())));
}

Obj Obj::integer(std::int64_t value) { return Obj(Tcl_NewWideIntObj(value)); }

Obj Obj::boolean(bool value) { return Obj(Tcl_NewBooleanObj(value ? 1 : 0)); }

Obj Obj::list(std::span<const Obj> items) {
  // Made at its size in one step: a list grown by appends keeps spare room, row after row.
  std::vector<Tcl_Obj*> objs;
  objs.reserve(items.size());
  for (const Obj& item : items) objs.push_back(item.get());
  return Obj(Tcl_NewListObj(checked_length(objs.size()), objs.data()));
}

Obj Obj::list(std::initializer_list<Obj> items) {
  return list(std::span<const Obj>(items.begin(), items.size()));
}

// The reverse of text(); an Obj without a value gives an empty string.
std::string Obj::utf8() const {
  if (obj_ == nullptr) return {};
  int length = 0;
  const char* internal = Tcl_GetStringFromObj(obj_, &length);
  DString external;
  Tcl_UtfToExternalDString(utf8_encoding(), internal, length, external.get());
  return external.str();
}

// Returns null and fills `error` if Tcl or Tk fails to start. Tcl_FindExecutable has to come first
// because it prepares the library, including its encodings, for the conversions below.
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
  // Keeps the interpreter's memory valid until ~Interp releases it, even if a script deletes the
  // interpreter earlier.
  Tcl_Preserve(raw);
  std::unique_ptr<Interp> interp(new Interp(raw));
  // Tk names the application and its window class after argv0 ("tessivo", "Tessivo").
  interp->set_var("argv0", Obj::text(argv0));
  // Tk_Init reads these variables for command-line options, so they are set beforehand; an empty
  // list with a count of 0 gives it none to parse.
  interp->set_var("argv", Obj::text(""));
  interp->set_var("argc", Obj::integer(0));
  if (library) {
    // Both paths must be set before the Init calls below, which use them to find their startup
    // scripts.
    interp->set_var("tcl_library", Obj::text(*library + "/tcl8.6"));
    interp->set_var("tk_library", Obj::text(*library + "/tk8.6"));
  }
  // Tk_Init runs only if Tcl_Init succeeded, so the result read below belongs to the step that
  // failed. The message is copied before returning destroys the interpreter.
  if (Tcl_Init(raw) != TCL_OK || Tk_Init(raw) != TCL_OK) {
    error = Obj(Tcl_GetObjResult(raw)).utf8();
    return nullptr;
  }
  return interp;
}

Interp::~Interp() {
  abort_unless_on(thread_);
  // Skipped if a script has already deleted the interpreter; the release that matches Tcl_Preserve
  // is due in either case.
  if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteInterp(interp_);
  Tcl_Release(interp_);
}

void Interp::check_thread() const {
  // Throws std::logic_error, so handlers that catch only TclError for failed scripts do not
  // swallow a wrong-thread call.
  if (std::this_thread::get_id() != thread_) throw std::logic_error(WRONG_THREAD);
}

void Interp::throw_error() { throw TclError(Obj(Tcl_GetObjResult(interp_)).utf8()); }

// Each word becomes exactly one argument, with no substitution or splitting, so a path with spaces
// or brackets arrives unchanged. The names resolve at global level even when this is called from
// inside a Tcl procedure.
Obj Interp::eval(std::span<const Obj> words) {
  check_thread();
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& word : words) objv.push_back(word.get());
  if (Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
      TCL_OK) {
    throw_error();
  }
  // Holds its own reference, so the value outlives the next command that replaces the
  // interpreter's result.
  return Obj(Tcl_GetObjResult(interp_));
}

// Unlike eval(), this parses the text as Tcl source, with substitution and several commands
// allowed. The result is that of the last command.
Obj Interp::script(ScriptText text) {
  check_thread();
  if (Tcl_EvalEx(interp_, text.view().data(), static_cast<int>(text.view().size()),
                 TCL_EVAL_GLOBAL) != TCL_OK) {
    throw_error();
  }
  return Obj(Tcl_GetObjResult(interp_));
}

void Interp::set_var(std::string_view name, const Obj& value) {
  check_thread();
  const Obj key = Obj::text(name);
  // Always writes the global variable, even during a callback from a procedure. The write fires
  // traces, which is how widgets tied to the variable refresh.
  if (Tcl_ObjSetVar2(interp_, key.get(), nullptr, value.get(),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw_error();
  }
}

Obj Interp::get_var(std::string_view name) {
  check_thread();
  const Obj key = Obj::text(name);
  Tcl_Obj* value = Tcl_ObjGetVar2(interp_, key.get(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  // An unknown variable throws instead of giving an empty value.
  if (value == nullptr) throw_error();
  return Obj(value);
}

// Accepts the usual Tcl spellings, such as 1, true, yes and on; anything else throws.
bool Interp::to_bool(const Obj& value) {
  check_thread();
  int flag = 0;
  if (Tcl_GetBooleanFromObj(interp_, value.get(), &flag) != TCL_OK) throw_error();
  return flag != 0;
}

std::int64_t Interp::to_int(const Obj& value) {
  check_thread();
  Tcl_WideInt number = 0;
  if (Tcl_GetWideIntFromObj(interp_, value.get(), &number) != TCL_OK) throw_error();
  return number;
}

double Interp::to_double(const Obj& value) {
  check_thread();
  double number = 0;
  if (Tcl_GetDoubleFromObj(interp_, value.get(), &number) != TCL_OK) throw_error();
  return number;
}

std::vector<Obj> Interp::to_list(const Obj& value) {
  check_thread();
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp_, value.get(), &count, &items) != TCL_OK) throw_error();
  // The array belongs to the list object, so its elements are copied into Objs that each hold a
  // reference.
  return std::vector<Obj>(items, items + count);
}

std::optional<std::vector<Obj>> Interp::try_list(const Obj& value) {
  check_thread();
  int count = 0;
  Tcl_Obj** items = nullptr;
  // Passing no interpreter leaves its current result untouched on failure. Text that is not a
  // valid list, such as one with an unclosed brace, gives nullopt instead of an exception.
  if (Tcl_ListObjGetElements(nullptr, value.get(), &count, &items) != TCL_OK) return std::nullopt;
  return std::vector<Obj>(items, items + count);
}

CommandToken Interp::create_command(std::string_view name, Command body) {
  // Returning an empty Obj tells the trampoline to set no result.
  return create_value_command(name, [body = std::move(body)](Args args) {
    body(args);
    return Obj();
  });
}

CommandToken Interp::create_value_command(std::string_view name, ValueCommand body) {
  check_thread();
  const Obj internal_name = Obj::text(name);
  // Tcl owns this allocation and frees it through CommandData::deleted. If the name is already in
  // use, Tcl deletes the older command first, which empties the token that held it.
  auto* data = new CommandData{std::make_shared<const CommandData::Callback>(
                                   CommandData::Callback{std::string(name), std::move(body)}),
                               interp_, nullptr, thread_};
  data->command = Tcl_CreateObjCommand(interp_, Tcl_GetString(internal_name.get()),
                                       CommandData::trampoline, data, CommandData::deleted);
  return CommandToken(data);
}

// The body runs once, from the event loop, after at least delay_ms milliseconds. Dropping the
// returned Timer cancels it.
Timer Interp::create_timer(int delay_ms, std::function<void()> body) {
  check_thread();
  auto data = std::make_unique<TimerData>();
  data->body = std::move(body);
  // Tcl keeps this raw pointer. It stays valid when the Timer is moved, because only the
  // unique_ptr moves and not the data.
  data->token = Tcl_CreateTimerHandler(delay_ms, TimerData::fired, data.get());
  return Timer(std::move(data));
}

VariableTrace Interp::trace_writes(std::string_view name, std::function<void()> body) {
  check_thread();
  auto data = std::make_unique<TraceData>();
  data->body = std::move(body);
  data->interp = interp_;
  data->name = Obj::text(name);
  if (Tcl_TraceVar2(interp_, Tcl_GetString(data->name.get()), nullptr,
                    TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, TraceData::written, data.get()) != TCL_OK) {
    throw_error();
  }
  return VariableTrace(std::move(data));
}

void Interp::main_loop() {
  check_thread();
  // Handles events until the last main window is gone, then returns.
  Tk_MainLoop();
}

}  // namespace tessivo::tcl
