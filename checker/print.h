// The report for people (one line per fact, reasons indented) and for a
// distributor's pipeline (one JSON document). Both show the same facts.
#pragma once

#include <string>

#include "findings.h"
#include "report.h"
#include "utf8.h"

// The text ends with the exit line; the JSON document holds exit_code and
// exit_reasons.
std::string TextReport(const Report& report, const CheckExit& exit);
std::string JsonReport(const Report& report, const CheckExit& exit);

// What --json prints when nothing could be checked.
std::string JsonCannotCheck(const CheckExit& exit);

// What the starter makes of a piece in the end.
inline const char* EffectOf(const PieceReport& piece) {
  if (piece.kind != PieceKind::kCurrent && piece.kind != PieceKind::kPrevious) return "ignored";
  return piece.overridden_by != 0 ? "overridden" : "used";
}
