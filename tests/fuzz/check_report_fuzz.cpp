// Fuzzes the whole check of a distribution folder and both its outputs: the
// first file of the input is game_folder.txt, the others lie in the folder
// under their own names (fuzz_folder.h): launchers in game folders, DLLs
// beside them, names in other letter cases. The report for people must be
// valid UTF-8, the JSON report one valid JSON document, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "files.h"
#include "fuzz_folder.h"
#include "game_folder.h"
#include "json_check.h"
#include "print.h"

namespace {

constexpr char kTarget[] = "check report fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_folder::Input input = fuzz_folder::Split(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string& folder = fuzz_folder::Folder();
  input.files.insert(input.files.begin(), {"game_folder.txt", input.first});
  fuzz_folder::LayOut(folder, input.files);

  Report report = CheckDistribution(AbsoluteFolder(Widen(folder)));
  if (report.plan.facts.folder_names != FolderNamesOf(report.game_folder.choice))
    fuzz_folder::Fail(kTarget, "the report's names differ from what its pieces add up to");
  if (report.game_folder.pieces.size() > kMaxListedPieces + 2)
    fuzz_folder::Fail(kTarget, "more pieces listed than the bound");

  std::string text = TextReport(report);
  if (!json_check::IsUtf8(text)) fuzz_folder::Fail(kTarget, "the report is not valid UTF-8");
  std::string json = JsonReport(report);
  if (!json_check::IsJsonDocument(json)) fuzz_folder::Fail(kTarget, "the JSON report is no valid JSON document:\n" + json);
  return 0;
}
