// The check that start-up left no hook or link record half-set: every field of every
// record, by name, either set, defaulted inside its owner (null is a sound answer there),
// or named on the short list of those deliberately left empty.
#pragma once
#include <string>
#include <vector>

struct LinkField {
  std::string name;  // "Record.field"
  bool set;
};

// Each record's fields, in declaration order. A record's field count is fixed beside its
// list, so a field added to a record without a line here fails the build.
std::vector<LinkField> EngineLinkFields();
// The text subsystem's records (kept apart: its headers and the save data's cannot share
// one translation unit).
void AddTextLinkFields(std::vector<LinkField>& out);

// The fields that are neither set nor on the list of deliberate gaps. Start-up must
// leave this empty; development runs report what it holds.
std::vector<std::string> UnsetEngineLinks();
// The names deliberately left empty, each with its reason beside it in link_check.cpp.
const std::vector<std::string>& DeliberatelyEmptyLinks();
