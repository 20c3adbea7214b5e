// The test build of zarn_switch (zarn_switch_faults, never shipped): the
// real table of replace calls, wrapped so that chosen calls fail or end
// the process, as named in ZARN_SWITCH_FAULTS:
//
//   CALL:N:ERROR   the Nth call of CALL (from 1; * for every one) fails
//                  with ERROR, without being made
//   CALL:N:exit    the process ends at the Nth call of CALL, before it
//   trace          every call is named on stderr as "call CALL N"
//
// several separated by commas; CALL is a field name of ReplaceCalls.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "replace_calls.h"

namespace {

// One CALL:N:ERROR or CALL:N:exit item. With exit set, error stays 0 and isn't used.
struct Fault {
  std::string call;
  unsigned nth = 0;  // 0: every one
  bool exit = false;
  std::uint32_t error = 0;
};

// The state behind the wrapped table, reached through its context pointer. The counts run for the
// life of the process, one for each call name, and start at 0 when a name is first seen.
struct Faulty {
  // Null after Parse; it has to be set before the first wrapped call, which goes through it.
  const ReplaceCalls* real = nullptr;
  std::vector<Fault> faults;
  bool trace = false;
  std::map<std::string, unsigned> counts;
};

// Without the variable the list is empty, so no call fails and nothing is traced. An item that is
// neither "trace" nor holds two colons ends the process with code 120, so a mistyped list can't
// pass as a run without faults.
Faulty Parse(const char* text) {
  Faulty faulty;
  std::string list = text != nullptr ? text : "";
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    // Steps past the comma. After the last item this is size + 1, which ends the loop.
    at = end + 1;
    if (item == "trace") {
      faulty.trace = true;
      continue;
    }
    // With no colon at all, npos + 1 wraps to 0 and the second search finds none either.
    std::size_t first = item.find(':'), second = item.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      std::fprintf(stderr, "zarn_switch_faults: no CALL:N:ERROR in \"%s\"\n", item.c_str());
      std::exit(120);
    }
    Fault fault;
    fault.call = item.substr(0, first);
    // For "move:2:5" the colons are at 4 and 6, so this takes one character from 5, "2", and the
    // rest from 7 is "5".
    std::string nth = item.substr(first + 1, second - first - 1);
    std::string what = item.substr(second + 1);
    fault.nth = nth == "*" ? 0 : static_cast<unsigned>(std::strtoul(nth.c_str(), nullptr, 10));
    fault.exit = what == "exit";
    fault.error = fault.exit ? 0 : static_cast<std::uint32_t>(std::strtoul(what.c_str(), nullptr, 10));
    faulty.faults.push_back(fault);
  }
  return faulty;
}

Faulty& Of(void* context) { return *static_cast<Faulty*>(context); }
const ReplaceCalls& Real(void* context) { return *Of(context).real; }
// The real functions need their own context; passing on the one the wrapper got would hand them a
// Faulty.
void* RealContext(void* context) { return Of(context).real->context; }

// Counts the call; the error it is to fail with, or 0 to make it.
std::uint32_t Injected(void* context, const char* call) {
  Faulty& faulty = Of(context);
  // Counted before the faults are looked at, so failed calls count too. With "move:2:5" the first
  // move is made, the second returns 5 and the third is made again.
  unsigned count = ++faulty.counts[call];
  // Comes before the faults, so the call at which the process ends is still named.
  if (faulty.trace) std::fprintf(stderr, "call %s %u\n", call, count);
  // The first match in list order wins: after "flush:*:5", a later "flush:1:exit" is not reached.
  for (const Fault& fault : faulty.faults) {
    if (fault.call != call || (fault.nth != 0 && fault.nth != count)) continue;
    if (fault.exit) {
      // _Exit need not write out buffered output, so the trace is flushed first.
      std::fflush(stderr);
      std::_Exit(137);  // as killed: nothing cleaned up
    }
    return fault.error;
  }
  return 0;
}

// Lambdas without captures, since the table holds plain function pointers; all state comes through
// the context. It is null here and is filled in on the copy that ReplaceCallsInUse makes.
constexpr ReplaceCalls kFaulty = {
    .context = nullptr,
    .open_folder =
        [](void* c, const WideString& folder) {
          if (std::uint32_t error = Injected(c, "open_folder")) return Opened{nullptr, error};
          return Real(c).open_folder(RealContext(c), folder);
        },
    .create_file =
        [](void* c, ReplaceHandle* folder, const WideString& name, const OldFile& old) {
          if (std::uint32_t error = Injected(c, "create_file")) return Opened{nullptr, error};
          return Real(c).create_file(RealContext(c), folder, name, old);
        },
    .old_file =
        [](void* c, ReplaceHandle* folder, const WideString& name) {
          // There is no error to return here, so any nonzero number gives the same default
          // OldFile.
          if (Injected(c, "old_file") != 0) return OldFile{};
          return Real(c).old_file(RealContext(c), folder, name);
        },
    .carry_over =
        [](void* c, ReplaceHandle* folder, const WideString& name, const OldFile& old, ReplaceHandle* file) {
          if (std::uint32_t error = Injected(c, "carry_over")) return error;
          return Real(c).carry_over(RealContext(c), folder, name, old, file);
        },
    .write_all =
        [](void* c, ReplaceHandle* file, ByteView bytes) {
          if (std::uint32_t error = Injected(c, "write_all")) return error;
          return Real(c).write_all(RealContext(c), file, bytes);
        },
    .flush =
        [](void* c, ReplaceHandle* file) {
          if (std::uint32_t error = Injected(c, "flush")) return error;
          return Real(c).flush(RealContext(c), file);
        },
    .close =
        [](void* c, ReplaceHandle* handle) {
          // The handle goes whatever the close says, as a real close's does.
          std::uint32_t error = Injected(c, "close");
          std::uint32_t real = Real(c).close(RealContext(c), handle);
          // The injected error goes before the real one, which is returned only when nothing was
          // injected.
          return error != 0 ? error : real;
        },
    .move =
        [](void* c, ReplaceHandle* folder, const WideString& from, const WideString& to, bool replacing) {
          if (std::uint32_t error = Injected(c, "move")) return error;
          return Real(c).move(RealContext(c), folder, from, to, replacing);
        },
    .flush_move =
        [](void* c, ReplaceHandle* folder, const WideString& name) {
          if (std::uint32_t error = Injected(c, "flush_move")) return error;
          return Real(c).flush_move(RealContext(c), folder, name);
        },
    .remove =
        [](void* c, ReplaceHandle* folder, const WideString& name) {
          // Nothing is returned, so a fault shows only in the file not being removed.
          if (Injected(c, "remove") == 0) Real(c).remove(RealContext(c), folder, name);
        },
    .open_lock =
        [](void* c, ReplaceHandle* folder, const WideString& name) {
          if (std::uint32_t error = Injected(c, "open_lock")) return Opened{nullptr, error};
          return Real(c).open_lock(RealContext(c), folder, name);
        },
    .try_lock =
        [](void* c, ReplaceHandle* lock) {
          // An injected error always comes back as kFailed; the other outcomes of a try come from
          // the real table.
          if (std::uint32_t error = Injected(c, "try_lock")) return Locked{LockTry::kFailed, error};
          return Real(c).try_lock(RealContext(c), lock);
        },
    .still_named =
        [](void* c, ReplaceHandle* folder, const WideString& name, ReplaceHandle* lock) {
          // Any nonzero error becomes a plain false, as if the name no longer led to this lock.
          if (Injected(c, "still_named") != 0) return false;
          return Real(c).still_named(RealContext(c), folder, name, lock);
        },
    // Not steps: asked of the real table only.
    .is_busy = [](void* c, std::uint32_t error,
                  bool or_denied) { return Real(c).is_busy(RealContext(c), error, or_denied); },
    .pause = [](void* c) { Real(c).pause(RealContext(c)); },
    .milliseconds = [](void* c) { return Real(c).milliseconds(RealContext(c)); },
    .describe = [](void* c, std::uint32_t error) { return Real(c).describe(RealContext(c), error); },
};
static_assert(IsWhole(kFaulty));

}  // namespace

// The variable is read once, at the first call; later changes to it have no effect. Both objects
// are static, so the returned table and the Faulty its context points to outlast the call, and all
// callers share the same counts.
const ReplaceCalls& ReplaceCallsInUse() {
  static Faulty faulty = [] {
    Faulty parsed = Parse(std::getenv("ZARN_SWITCH_FAULTS"));
    // Set before the wrapped table exists, so no call can meet the null pointer.
    parsed.real = &SystemReplaceCalls();
    return parsed;
  }();
  static const ReplaceCalls calls = [] {
    ReplaceCalls wrapped = kFaulty;
    wrapped.context = &faulty;
    return wrapped;
  }();
  return calls;
}
