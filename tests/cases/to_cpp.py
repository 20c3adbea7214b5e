"""Writes launch_cases.json as a C++ header for the unit tests:
    to_cpp.py JSON OUTPUT"""

import json
import sys


def literal(text, prefix=""):
    """A C++ string literal; octal escapes, which never run on."""
    out = []
    for char in text:
        code = ord(char)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= code < 0x7F:
            out.append(char)
        elif code < 0x100:
            out.append("\\%03o" % code)
        else:
            raise SystemExit(f"to_cpp: only Latin-1 text is supported: {text!r}")
    return prefix + '"' + "".join(out) + '"'


def main(source, output):
    cases = json.loads(open(source, encoding="utf-8").read())
    lines = ["// Written by tests/cases/to_cpp.py from launch_cases.json; edit that instead.",
             "#pragma once", "",
             "#include <optional>", "#include <string>", "#include <vector>", "",
             "struct CandidateOrderCase {",
             "  const char* what;",
             "  std::optional<std::string> game_folder_txt;  // none: no file",
             "  std::vector<std::u16string> launchers;      // folders below the install directory; u\"\" is itself",
             "  std::optional<std::u16string> starts;       // none: the missing-launcher box",
             "};", ""]
    boxes = cases["box_texts"]
    lines.append("inline const std::u16string kMissingLauncherBox = " + literal(boxes["missing_launcher"], "u") + ";")
    lines.append("inline const std::u16string kStartFailureBox = " + literal(boxes["start_failure"], "u") + ";")
    lines += ["", "inline const std::vector<CandidateOrderCase> kCandidateOrder = {"]
    for case in cases["candidate_order"]:
        text = case["game_folder_txt"]
        launchers = ", ".join(literal(folder, "u") for folder in case["launchers"])
        starts = "std::nullopt" if case["starts"] is None else literal(case["starts"], "u")
        lines.append("  {%s, %s, {%s}, %s}," % (literal(case["what"]),
                                                "std::nullopt" if text is None else literal(text),
                                                launchers, starts))
    lines += ["};", ""]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main(*sys.argv[1:])
