// The report for people (one line per fact, reasons indented) and for a
// distributor's pipeline (one JSON document). Both show the same facts.
#pragma once

#include <string>

#include "report.h"
#include "utf8.h"

std::string TextReport(const Report& report);
std::string JsonReport(const Report& report);

// What the starter makes of a piece in the end.
inline const char* EffectOf(const PieceReport& piece) {
  if (piece.kind != PieceKind::kCurrent && piece.kind != PieceKind::kPrevious) return "ignored";
  return piece.overridden_by != 0 ? "overridden" : "used";
}
