// The replace and the lock, step by step, through the platform's table of
// calls (replace_calls.h): one order of steps for both builds.
#include "replace.h"

#include "files.h"
#include "replace_calls.h"

namespace {

// Another program may hold a file for a moment: retried this long.
constexpr std::uint64_t kBusyRetryMs = 5000;

std::string Because(const ReplaceCalls& calls, const std::string& what, std::uint32_t error) {
  return what + calls.describe(calls.context, error);
}

// Closes a handle of the table when it goes.
struct CloseReplaceHandle {
  const ReplaceCalls* calls = nullptr;
  void operator()(ReplaceHandle* handle) const { calls->close(calls->context, handle); }
};
using UniqueReplaceHandle = Unique<ReplaceHandle*, CloseReplaceHandle>;

UniqueReplaceHandle Own(const ReplaceCalls& calls, const Opened& opened) {
  return UniqueReplaceHandle(opened.handle, CloseReplaceHandle{&calls});
}

std::uint32_t ErrorOf(std::uint32_t error) { return error; }
std::uint32_t ErrorOf(const Opened& opened) { return opened.handle != nullptr ? 0 : opened.error; }

// `step` until it gives no error, or one that is not worth waiting out, or
// kBusyRetryMs have gone.
template <class Step>
auto Retried(const ReplaceCalls& calls, bool or_denied, Step&& step) {
  std::uint64_t deadline = calls.milliseconds(calls.context) + kBusyRetryMs;
  for (;;) {
    auto result = step();
    std::uint32_t error = ErrorOf(result);
    if (error == 0 || !calls.is_busy(calls.context, error, or_denied) ||
        calls.milliseconds(calls.context) >= deadline)
      return result;
    calls.pause(calls.context);
  }
}

}  // namespace

std::string WithSwitchLock(const WideString& folder, unsigned wait_seconds,
                           const std::function<void()>& locked) {
  const ReplaceCalls& calls = ReplaceCallsInUse();
  std::string path = OutputText(folder + u'\\' + kLockName);
  Opened opened_folder = calls.open_folder(calls.context, folder);
  if (opened_folder.handle == nullptr)
    return Because(calls, "cannot open the folder " + OutputText(folder), opened_folder.error);
  UniqueReplaceHandle directory = Own(calls, opened_folder);
  std::uint64_t deadline = calls.milliseconds(calls.context) + 1000ull * wait_seconds;
  for (;;) {
    Opened opened = calls.open_lock(calls.context, directory.get(), kLockName);
    bool held = false;
    std::uint32_t error = opened.error;
    if (opened.handle != nullptr) {
      UniqueReplaceHandle lock = Own(calls, opened);
      Locked tried = calls.try_lock(calls.context, lock.get());
      if (tried.state == LockTry::kLocked) {
        // Someone may have deleted the file we waited on: start again.
        if (!calls.still_named(calls.context, directory.get(), kLockName, lock.get())) continue;
        locked();
        return {};
      }
      held = tried.state == LockTry::kHeld;
      error = tried.error;
      if (!held && !calls.is_busy(calls.context, error, false)) return Because(calls, "cannot lock " + path, error);
    } else if (!calls.is_busy(calls.context, error, false)) {
      return Because(calls, "cannot open " + path, error);
    }
    if (calls.milliseconds(calls.context) >= deadline) {
      if (held) {
        return "another zarn_switch is changing game_folder.txt in " + OutputText(folder) + ": it holds " + path +
               " (waited " + std::to_string(wait_seconds) + " s)";
      }
      return Because(calls, path + " stayed in use by another program for " + std::to_string(wait_seconds) + " s",
                     error);
    }
    calls.pause(calls.context);
  }
}

ReplaceOutcome ReplaceGameFolderFile(const WideString& folder, const WideString& name, ByteView content,
                                     const std::function<bool()>& unchanged) {
  const ReplaceCalls& calls = ReplaceCallsInUse();
  std::string target = OutputText(folder + u'\\' + name);
  std::string temporary = OutputText(folder + u'\\' + kTemporaryName);
  Opened opened_folder = calls.open_folder(calls.context, folder);
  if (opened_folder.handle == nullptr)
    return {ReplaceState::kFailed, Because(calls, "cannot open the folder " + OutputText(folder), opened_folder.error)};
  UniqueReplaceHandle directory = Own(calls, opened_folder);
  ReplaceHandle* at = directory.get();
  calls.remove(calls.context, at, kTemporaryName);  // left by a switch that was killed

  OldFile old = calls.old_file(calls.context, at, name);
  // The temporary name may still be held by a scanner, or be on its way out.
  Opened created = Retried(calls, false, [&] { return calls.create_file(calls.context, at, kTemporaryName, old); });
  if (created.handle == nullptr)
    return {ReplaceState::kFailed, Because(calls, "cannot create " + temporary, created.error)};
  UniqueReplaceHandle file = Own(calls, created);
  auto fail = [&](std::string problem) {
    file.reset();
    calls.remove(calls.context, at, kTemporaryName);
    return ReplaceOutcome{ReplaceState::kFailed, std::move(problem)};
  };
  if (old.exists) {
    if (std::uint32_t error = calls.carry_over(calls.context, at, name, old, file.get()))
      return fail(Because(calls, "cannot give " + temporary + " the permissions of " + target, error));
  }
  if (std::uint32_t error = calls.write_all(calls.context, file.get(), content))
    return fail(Because(calls, "cannot write " + temporary, error));
  if (std::uint32_t error = calls.flush(calls.context, file.get()))
    return fail(Because(calls, "cannot flush " + temporary + " to disk", error));
  if (std::uint32_t error = calls.close(calls.context, file.release()))
    return fail(Because(calls, "cannot write " + temporary, error));
  if (!unchanged()) {
    calls.remove(calls.context, at, kTemporaryName);
    return {ReplaceState::kChanged, {}};
  }
  // Whoever holds the old file for a moment (a starter reading it, a virus
  // scanner) is waited for.
  std::uint32_t moved = Retried(calls, true, [&] { return calls.move(calls.context, at, kTemporaryName, name, old.exists); });
  if (moved != 0) return fail(Because(calls, "cannot rename " + temporary + " to " + target, moved));
  std::uint32_t flushed = Retried(calls, true, [&] { return calls.flush_move(calls.context, at, name); });
  if (flushed != 0) return {ReplaceState::kNotDurable, Because(calls, "flushing the rename of " + target, flushed)};
  return {ReplaceState::kReplaced, {}};
}
