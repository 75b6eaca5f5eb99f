// The only code that talks to the Tcl C API. Values reach Tcl as separate Tcl_Obj words, never
// spliced into script text; text crossing the boundary is converted between UTF-8 and Tcl's
// internal form; no C++ exception ever crosses back into Tcl.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace tessivo::tcl {

// Raised when Tcl reports an error; what() holds Tcl's message.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One counted reference to a Tcl value. Copying takes another reference.
class Obj {
 public:
  Obj() = default;
  // Takes a new reference to `obj` (which may be null).
  explicit Obj(Tcl_Obj* obj);
  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(const Obj& other);
  Obj& operator=(Obj&& other) noexcept;
  ~Obj();

  // A string value holding the UTF-8 `text`, converted to Tcl's internal form: NUL bytes and
  // characters outside the BMP survive the round trip.
  static Obj text(std::string_view text);
  static Obj integer(std::int64_t value);
  static Obj boolean(bool value);
  static Obj list(std::span<const Obj> items);
  static Obj list(std::initializer_list<Obj> items);

  // The value's text as UTF-8.
  std::string utf8() const;
  Tcl_Obj* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  Tcl_Obj* obj_ = nullptr;
};

// Turns the arguments of Interp::call into words.
inline Obj to_obj(const Obj& value) { return value; }
inline Obj to_obj(std::string_view value) { return Obj::text(value); }
inline Obj to_obj(const std::string& value) { return Obj::text(value); }
inline Obj to_obj(const char* value) { return Obj::text(value); }
inline Obj to_obj(bool value) { return Obj::boolean(value); }
template <std::integral T>
requires(!std::same_as<T, bool>) Obj to_obj(T value) {
  return Obj::integer(static_cast<std::int64_t>(value));
}

// The arguments of a command after its name.
using Args = std::span<const Obj>;
// A command that returns nothing to Tcl.
using Command = std::function<void(Args)>;
// A command whose returned value becomes the Tcl result (an empty Obj leaves it empty).
using ValueCommand = std::function<Obj(Args)>;

struct CommandData;
struct TimerData;
struct TraceData;

// Owns one C++-backed command: destroying the token deletes the command. The command's C++
// state is freed exactly once, by whichever comes first: the token, or Tcl deleting the command
// (`rename name {}`, redefinition, interpreter deletion), after which the token holds nothing.
// Movable, not copyable. Destroying a token on another thread than the interpreter's aborts.
class CommandToken {
 public:
  CommandToken() = default;
  CommandToken(CommandToken&& other) noexcept;
  CommandToken& operator=(CommandToken&& other) noexcept;
  CommandToken(const CommandToken&) = delete;
  CommandToken& operator=(const CommandToken&) = delete;
  ~CommandToken();

  // Whether the command still exists.
  bool alive() const { return data_ != nullptr; }
  // Deletes the command now, if it still exists.
  void reset();

 private:
  friend class Interp;
  friend struct CommandData;
  explicit CommandToken(CommandData* data);
  CommandData* data_ = nullptr;
};

// Owns one pending timer: destroying it before it fires cancels it, so its body never runs
// into a destroyed object. The body may replace the Timer that holds it. Movable, not copyable.
// Destroying a timer on another thread than the interpreter's aborts.
class Timer {
 public:
  Timer();
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Whether the timer is still waiting to fire.
  bool pending() const;
  // Cancels the timer if it is still waiting.
  void reset();

 private:
  friend class Interp;
  explicit Timer(std::unique_ptr<TimerData> data);
  std::unique_ptr<TimerData> data_;
};

// Owns one write trace on a global variable: its body runs after every write to the variable
// (set, a widget's -variable or -textvariable, incr, append), until the trace is destroyed or the
// variable is unset, which removes it for good. Movable, not copyable. Destroying a trace on
// another thread than the interpreter's aborts.
class VariableTrace {
 public:
  VariableTrace();
  VariableTrace(VariableTrace&& other) noexcept;
  VariableTrace& operator=(VariableTrace&& other) noexcept;
  VariableTrace(const VariableTrace&) = delete;
  VariableTrace& operator=(const VariableTrace&) = delete;
  ~VariableTrace();

  // Removes the trace now, if it is still set.
  void reset();

 private:
  friend class Interp;
  explicit VariableTrace(std::unique_ptr<TraceData> data);
  std::unique_ptr<TraceData> data_;
};

// Script text fixed in the program. The constructor runs at compile time and reads the text,
// so only a constant character array (in practice a string literal) is accepted: a
// std::string, a pointer or a mutable buffer does not compile, and no value can become code.
class ScriptText {
 public:
  template <std::size_t N>
  consteval ScriptText(const char (&text)[N]) : text_(text, N - 1) {
    if (text[N - 1] != '\0') throw "script text must be a string literal";
  }
  std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// A Tcl interpreter with Tk loaded. Owns the interpreter; not copyable. It belongs to the thread
// that created it: every member that reaches the interpreter throws std::logic_error, before
// touching it, when called from any other thread; destroying it on another thread aborts.
class Interp {
 public:
  // Creates an interpreter and loads Tcl's and Tk's start-up scripts. Returns nothing, with the
  // reason in `error`, when there is no display or the libraries cannot be found.
  static std::unique_ptr<Interp> create_with_tk(const char* argv0, std::string& error);

  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;
  ~Interp();

  // Runs one command whose words are the given values. Returns the result; throws TclError.
  Obj eval(std::span<const Obj> words);
  template <typename... Words>
  Obj call(const Words&... words) {
    const Obj objs[] = {to_obj(words)...};
    return eval(objs);
  }

  // Runs script text fixed in the program (see ScriptText); values go in as words through call.
  // Throws TclError.
  Obj script(ScriptText text);

  // Like call and script, but reports whether Tcl succeeded instead of throwing.
  template <typename... Words>
  bool try_call(const Words&... words) {
    try {
      call(words...);
      return true;
    } catch (const TclError&) {
      return false;
    }
  }

  // Global variables.
  void set_var(std::string_view name, const Obj& value);
  void set_var(std::string_view name, std::string_view text) { set_var(name, Obj::text(text)); }
  void set_flag(std::string_view name, bool flag) { set_var(name, Obj::boolean(flag)); }
  // Returns the variable's value; throws TclError when it does not exist.
  Obj get_var(std::string_view name);
  std::string var_text(std::string_view name) { return get_var(name).utf8(); }
  bool var_flag(std::string_view name) { return to_bool(get_var(name)); }

  // Reading values. Each throws TclError when the value is not of the kind asked for.
  bool to_bool(const Obj& value);
  std::int64_t to_int(const Obj& value);
  double to_double(const Obj& value);
  // The elements of a list; throws TclError when the value is not a well-formed list.
  std::vector<Obj> to_list(const Obj& value);
  // The elements of a list, or nothing when the value is not a well-formed list.
  std::optional<std::vector<Obj>> try_list(const Obj& value);

  // Defines a command backed by C++. Exceptions thrown by `body` are written to standard error
  // and the command returns normally, so the window keeps running. The command lives until the
  // returned token is destroyed, or until Tcl deletes it first (redefinition, rename to {},
  // interpreter deletion).
  [[nodiscard]] CommandToken create_command(std::string_view name, Command body);
  [[nodiscard]] CommandToken create_value_command(std::string_view name, ValueCommand body);

  // Runs `body` once from the event loop after `delay_ms` milliseconds, unless the returned
  // timer is destroyed first. Exceptions thrown by `body` are written to standard error.
  [[nodiscard]] Timer create_timer(int delay_ms, std::function<void()> body);

  // Runs `body` after every write to the global variable `name` (made when it does not exist)
  // until the returned trace is destroyed. Exceptions thrown by `body` are written to standard
  // error and the write goes on. Throws TclError when Tcl refuses the trace.
  [[nodiscard]] VariableTrace trace_writes(std::string_view name, std::function<void()> body);

  // Runs Tk's event loop until every main window is closed.
  void main_loop();

  Tcl_Interp* raw() const { return interp_; }

 private:
  explicit Interp(Tcl_Interp* interp) : interp_(interp) {}
  // Throws std::logic_error unless called on the interpreter's own thread.
  void check_thread() const;
  [[noreturn]] void throw_error();

  Tcl_Interp* interp_;
  std::thread::id thread_ = std::this_thread::get_id();
};

}  // namespace tessivo::tcl
