/*
 * Turns a Report into one JSON object for programs to read. JsonReport fixes the order of the
 * sections and takes each from a function here: GameFolder with its pieces, one Candidate for each
 * planned candidate, the attempts, and Outcome, which has LoadFields add the result of the load
 * check to the same object. The name functions map enum values to fixed words that readers may
 * compare, so changing a word changes the format. A value that does not apply is written as null
 * under its usual key.
 */
#include "dry_run.h"
#include "files.h"
#include "launch.h"
#include "game_folder_report.h"
#include "print.h"

namespace {

std::string String(std::string_view text) { return JsonString(text); }

// With no default in the switch, a compiler can warn when a new enumerator has no word here. The
// empty string is left for values outside the cases.
const char* StateName(FileState state) {
  switch (state) {
    case FileState::kMissing: return "missing";
    case FileState::kDirectory: return "directory";
    case FileState::kNoAccess: return "no_access";
    case FileState::kUnreadable: return "unreadable";
    case FileState::kRead: return "read";
    case FileState::kReadError: return "read_error";
    case FileState::kSpecial: return "special";
  }
  return "";
}

const char* KindName(PieceKind kind) {
  switch (kind) {
    case PieceKind::kBlank: return "blank";
    case PieceKind::kComment: return "comment";
    case PieceKind::kNoEquals: return "no_equals";
    case PieceKind::kInvalidValue: return "invalid_value";
    case PieceKind::kUnknownKey: return "unknown_key";
    case PieceKind::kCurrent: return "current";
    case PieceKind::kPrevious: return "previous";
  }
  return "";
}

// What the launcher path holds, as the system told: a file of any kind is
// "file" (the verdict says whether it is a launcher or a starter).
const char* HoldsName(PathKind kind) {
  switch (kind) {
    case PathKind::kFile: return "file";
    case PathKind::kMissing: return "nothing";
    case PathKind::kDirectory: return "directory";
    case PathKind::kNoAccess: return "no_access";
    case PathKind::kSpecial: return "special";
  }
  return "";
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kMissing: return "missing";
    case Verdict::kDirectory: return "directory";
    case Verdict::kStarter: return "starter";
    case Verdict::kTooLong: return "too_long";
    case Verdict::kToTry: return "to_try";
  }
  return "";
}

// Names come out in the order of kNames. A bit without an entry there is dropped silently, so a
// new note needs a line in the table.
std::string Notes(unsigned notes) {
  static const std::pair<unsigned, const char*> kNames[] = {
      {kByteOrderMark, "byte_order_mark"},       {kNulByte, "nul_byte"},
      {kCutAt511, "cut_at_511"},                 {kContinuesCutLine, "continues_cut_line"},
      {kTrailingTab, "trailing_tab"},            {kKeyLetterCase, "key_letter_case"},
      {kSpaceAroundEquals, "space_around_equals"}, {kCarriageReturnInside, "carriage_return_inside"}};
  std::string json = "[";
  // Until the first name is added json holds only the bracket, so a size above 1 means a comma is
  // due. kNulByte and kTrailingTab together give nul_byte, a comma and trailing_tab.
  for (const auto& [bit, name] : kNames)
    if ((notes & bit) != 0) json += (json.size() > 1 ? "," : "") + String(name);
  return json + "]";
}

std::string Piece(const PieceReport& piece) {
  JsonObject json;
  json.Number("line", piece.line).Number("part", piece.part).Number("offset", piece.offset);
  json.Bytes("text", piece.text).String("kind", KindName(piece.kind)).String("effect", EffectOf(piece));
  // 0 means that nothing overrides the piece. EffectOf makes the same test, so a current or
  // previous piece with null here has the effect "used".
  if (piece.overridden_by != 0) {
    json.Number("overridden_by", piece.overridden_by);
  } else {
    json.Null("overridden_by");
  }
  return json.Raw("notes", Notes(piece.notes)).String("reason", piece.reason).Close();
}

std::string GameFolder(const Report& report) {
  const GameFolderReport& file = report.game_folder;
  JsonObject json;
  json.Exact("path", ExactPath(file.path)).String("state", StateName(file.state));
  json.Number("size", file.size).Number("lines", file.lines);
  json.Number("nul_bytes", file.nul_bytes).Number("control_bytes", file.control_bytes);
  if (file.encoding == WideEncoding::kNone) {
    json.Null("encoding");
  } else {
    json.Raw("encoding", JsonObject().String("name", EncodingName(file.encoding)).Bool("byte_order_mark", file.encoding_mark).Close());
  }
  // The names are taken from the plan's facts, not from the file report that fills the other
  // fields.
  json.Raw("names", JsonArray(report.plan.facts.folder_names, [](const ByteString& name) { return String(name); }));
  json.Raw("pieces", JsonArray(file.pieces, Piece)).Number("unlisted_pieces", file.unlisted_pieces);
  return json.Close();
}

// `found` must belong to `candidate`; JsonReport pairs them through FindingsOf.
std::string Candidate(const PlannedCandidate& candidate, const CandidateFindings& found) {
  // A file the starter would try: whether it starts.
  bool tried = candidate.verdict == Verdict::kToTry || candidate.verdict == Verdict::kTooLong;
  JsonObject json;
  json.Exact("folder", ExactPath(candidate.folder));
  json.Exact("launcher", ExactPath(candidate.request.application));
  json.String("holds", HoldsName(candidate.found)).String("verdict", VerdictName(candidate.verdict));
  json.Bool("folder_exists", found.folder_exists);
  // For a missing file, a directory or a starter will_start is null and not false, because no
  // start is tried. A path that is too long still gets true or false.
  if (tried) {
    json.Bool("will_start", found.would_start);
  } else {
    json.Null("will_start");
  }
  json.StringOrNull("problem", found.problem).StringOrNull("note", found.note);
  return json.Bool("reached", found.reached).Close();
}

// Takes a pointer, which must not be null, because it is called on the elements of AttemptsOf. The
// error number is written only for an attempt that did not start.
std::string AttemptJson(const PlannedCandidate* attempt) {
  JsonObject json;
  json.Exact("launcher", ExactPath(attempt->request.application)).Bool("starts", attempt->outcome.started);
  if (attempt->outcome.started) {
    json.Null("error");
  } else {
    json.Number("error", attempt->outcome.windows_error);
  }
  return json.Close();
}

// A missing export is identified by function name or by ordinal, so one of the two keys is null:
// an import by ordinal 7 gives function null and ordinal 7. Other problems give null for both.
std::string LoadProblemJson(const LoadProblem& problem) {
  bool missing_export = problem.problem == LoadProblemKind::kMissingExport;
  JsonObject json;
  json.String("dll", problem.dll).String("needed_by", problem.needed_by);
  json.String("problem", LoadProblemName(problem.problem));
  if (missing_export && !problem.by_ordinal) {
    json.String("function", problem.function);
  } else {
    json.Null("function");
  }
  if (missing_export && problem.by_ordinal) {
    json.Number("ordinal", problem.ordinal);
  } else {
    json.Null("ordinal");
  }
  return json.String("message", DescribeLoadProblem(problem)).Close();
}

// null, [] and [] when nothing starts; launcher_loads is null too when the
// check could not look at every DLL and found no problem.
void LoadFields(JsonObject& json, const Report& report) {
  // Stands in when no load check was made, so that the lists and counts below can be written
  // without testing report.load each time.
  const LoadVerdict none;
  const LoadVerdict& load = report.load ? *report.load : none;
  // One problem is enough to know that the launcher does not load, so false is certain even when
  // some DLLs were not checked. True needs checked_all as well.
  bool known = report.load && (!load.loads || load.checked_all);
  if (known) {
    json.Bool("launcher_loads", load.loads);
  } else {
    json.Null("launcher_loads");
  }
  json.Raw("load_problems", JsonArray(load.problems, LoadProblemJson));
  if (report.load && !load.loads) {
    json.Number("load_exit_code", LoaderExitCode(load));
  } else {
    json.Null("load_exit_code");
  }
  json.Number("load_problems_left_out", load.problems_left_out);
  json.Raw("load_notes", JsonStrings(load.notes));
  json.Number("load_notes_left_out", load.notes_left_out);
}

std::string Outcome(const Report& report) {
  // An empty box text is what marks a start; the action, launcher and box fields all follow from
  // it.
  bool starts = report.box.empty();
  // When there is a box, the attempts choose the word: none made gives missing_launcher_box, at
  // least one gives start_failure_box.
  const char* action = starts ? "start" : AttemptsOf(report.plan).empty() ? "missing_launcher_box" : "start_failure_box";
  JsonObject json;
  json.String("action", action);
  if (starts) {
    // The result of StartedCandidate is used without a test, so a report with an empty box must
    // have a started candidate in its plan.
    json.Exact("launcher", ExactPath(StartedCandidate(report.plan)->request.application)).Null("box").Null("box_title");
  } else {
    json.Null("launcher").Exact("box", ExactPath(report.box)).String("box_title", OutputText(kBoxTitle));
  }
  // This is the code held in the report. ExitCode in main.cpp can still end the checker with 3 or
  // 4 where this says 0.
  json.Number("exit_code", report.exit_code);
  LoadFields(json, report);
  return json.Close();
}

}  // namespace

std::string JsonReport(const Report& report) {
  JsonObject json;
  json.Exact("folder", ExactPath(report.plan.facts.install_dir)).Raw("warnings", JsonStrings(report.warnings));
  json.LineBreak().Raw("game_folder_file", GameFolder(report));
  // FindingsOf needs the whole report besides the candidate, hence a lambda here where the
  // attempts can pass their function directly.
  json.LineBreak().Raw("candidates", JsonArray(report.plan, [&report](const PlannedCandidate& candidate) {
    return Candidate(candidate, FindingsOf(report, candidate));
  }));
  json.LineBreak().Raw("attempts", JsonArray(AttemptsOf(report.plan), AttemptJson));
  json.LineBreak().Raw("outcome", Outcome(report));
  return json.Close() + "\n";
}


