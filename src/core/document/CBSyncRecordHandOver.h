#pragma once

#include <functional>
#include <string>

#include "platform/Value.h"

namespace trovex {

// The sync's record of requests out (CBDocument::kSyncRequestOutFileName) on its way between a collection and the
// copies Save As makes of it. The record is to be judged by exactly one collection: the one that goes on syncing.
//
// Save As marks the record before the copy is made (a token and the packages it is handed between), so that a
// program stopped after the copy is in place and before the source lets its record go leaves two records that
// know each other: the first one a sync takes up lets the other go (letOthersGo). A copy that is not to sync gives
// its record back to the collection it was saved from (giveBack), where the same rule keeps it from being judged
// twice should the copy sync later after all.
namespace CBSyncRecordHandOver {

// Before the package at source is copied to copy: the record in source, when there is one, is marked as going
// to copy (written beside and renamed over, keeping its mode); the same record held by other packages it went
// through learns of copy too. Empty, or why it could not be marked (the record is then copied as it was) or another
// could not learn of the copy.
[[nodiscard]] std::string markForCopy(const std::string& source, const std::string& copy);

// The copy at copy is not to sync: its record, when it came with Save As, is written into the collection that goes
// on syncing (beside, then renamed in, with the mode of the copy's record): the nearest package it came through that
// holds the same collection (its settings name the copy's sync identity) and is not itself a copy not let sync yet,
// or when all of them are, the nearest of those; unless that package holds it already. The copy keeps its own, let go
// by whichever of them a sync takes it up in first. Empty, or why the record could not be given back: a record of its
// own there is never written over, and nothing is written where the package it came from is gone or no longer holds
// the same collection.
[[nodiscard]] std::string giveBack(const std::string& copy);

// A sync takes up record, found in the package at package: the same record handed to or from other packages is
// removed there, so that it is judged once. Empty, or each record that could not be removed with the system's words
// (a sync of its collection would judge it a second time).
[[nodiscard]] std::string letOthersGo(const platform::Value& record, const std::string& package);

// Called between the steps of a hand-over with the step's name ("marked": the source's record is marked; "copy in
// place": the copy stands at its place holding the record and the source still holds it); for tests that stop a
// Save As half-way. Empty: nothing is called.
void setStepHookForTesting(std::function<void(const std::string& step)> hook);
void stepForTesting(const std::string& step);

}  // namespace CBSyncRecordHandOver

}  // namespace trovex
